// SPDX-License-Identifier: MIT
#pragma once

#ifndef TARVIO_GTK_LAYER
#error "platform/gtk headers belong to the GTK layer: include platform/<name>.hpp instead"
#endif

// The messages the program sends to its module in the page processes
// (web_process/), over the engine's user message channel.
namespace platform::gtk::page_messages {

// Pixels for a page to take by name: parameters "(suu)" (name, width,
// height), and the memory file's descriptor as the message's only one. The
// file holds width × height RGBA pixels.
inline constexpr const char* kSharedPixels = "tarvio-shared-pixels";
inline constexpr const char* kSharedPixelsFormat = "(suu)";

}  // namespace platform::gtk::page_messages
