// SPDX-License-Identifier: MIT
// The program's module in its web processes: the engine loads every module
// of the folder the application names and calls this entry point once.
#include "web_process/modules.hpp"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  install_memory_release(extension);
  install_shared_pixels(extension);
}
