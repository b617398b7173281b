// SPDX-License-Identifier: MIT
#pragma once

#include <webkit2/webkit-web-extension.h>

// The parts of the program's module in its web processes; the module's entry
// point (module.cpp) installs each.

// Gives back what closed pages leave behind (memory_release.cpp).
void install_memory_release(WebKitWebExtension* extension);
// Lets the program's pages take the pixels it shares with them
// (shared_pixels.cpp).
void install_shared_pixels(WebKitWebExtension* extension);
