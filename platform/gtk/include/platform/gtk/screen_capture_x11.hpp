// SPDX-License-Identifier: MIT
#pragma once

#ifndef TARVIO_GTK_LAYER
#error "platform/gtk headers belong to the GTK layer: include platform/<name>.hpp instead"
#endif

#include <memory>

#include "platform/screen_capture.hpp"

namespace platform {

// use_shared_memory false forces the plain XGetImage path (benchmarks, and
// servers without MIT-SHM such as remote ones).
std::unique_ptr<ScreenCapture> create_x11_screen_capture(bool use_shared_memory);

}  // namespace platform
