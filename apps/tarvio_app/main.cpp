// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "app/lib.hpp"
#include "platform/env.hpp"

int main(int argc, char** argv) {
  // Before any thread exists: setenv must not race another thread's getenv.
  // The installed program finds the library in resources/ beside it; the
  // program in the build folder finds it in <build>/resources.
  tarvio::app::bind_onnxruntime(tarvio::app::executable_dir(), {TARVIO_BUILD_DIR});
  platform::read_switches();
  return tarvio::app::run(std::vector<std::string>(argv, argv + argc));
}
