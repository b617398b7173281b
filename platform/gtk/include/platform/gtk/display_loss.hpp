// SPDX-License-Identifier: MIT
#pragma once

#ifndef TARVIO_GTK_LAYER
#error "platform/gtk headers belong to the GTK layer: include platform/<name>.hpp instead"
#endif

#include <functional>

// The end of the X server under the program (a logout, the server killed).
namespace platform::gtk::display_loss {

// Takes over the toolkit's handler of a lost X connection, for every
// connection of the process: last_words runs once, on the thread that noticed
// the loss (others that notice it meanwhile wait), then the process ends with
// code 1 as the toolkit ends it. Main thread, once, after GTK is initialised.
void install(std::function<void()> last_words);

}  // namespace platform::gtk::display_loss
