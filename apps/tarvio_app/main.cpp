// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "src/lib.hpp"

int main(int argc, char** argv) {
  // Before any thread exists: setenv must not race another thread's getenv.
  tarvio::lib::bind_onnxruntime(tarvio::lib::executable_dir());
  return tarvio::lib::run(std::vector<std::string>(argv, argv + argc));
}
