// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "app/lib.hpp"

int main(int argc, char** argv) {
  // Before any thread exists: setenv must not race another thread's getenv.
  tarvio::app::bind_onnxruntime(tarvio::app::executable_dir());
  return tarvio::app::run(std::vector<std::string>(argv, argv + argc));
}
