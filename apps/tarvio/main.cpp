// SPDX-License-Identifier: MIT
#include <iostream>
#include <string>
#include <vector>

#include "app/lib.hpp"
#include "cli/console.hpp"

int main(int argc, char** argv) {
  // Before any thread exists: setenv must not race another thread's getenv.
  tarvio::app::bind_onnxruntime(tarvio::app::executable_dir(), {TARVIO_BUILD_DIR});
  const std::vector<std::string> args(argv, argv + argc);
  tarvio::cli_exec::Console console{std::cout, std::cerr};
  return tarvio::cli::console_main(args, [&args] { return tarvio::app::run(args); }, console,
                                   tarvio::cli_exec::system_services());
}
