// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "app/lib.hpp"
#include "platform/app.hpp"
#include "platform/env.hpp"

int main(int argc, char** argv) {
  // Before any thread exists: setenv must not race another thread's getenv.
  // The installed program finds its resources in resources/ beside it; the
  // program in the build folder finds them in <build>/resources.
  const auto exe_dir = tarvio::app::executable_dir();
  tarvio::app::bind_onnxruntime(exe_dir, {TARVIO_BUILD_DIR});
  tarvio::app::find_web_process_modules({exe_dir, TARVIO_BUILD_DIR});
  platform::keep_gl_out_of_this_process();
  platform::read_switches();
  return tarvio::app::run(std::vector<std::string>(argv, argv + argc));
}
