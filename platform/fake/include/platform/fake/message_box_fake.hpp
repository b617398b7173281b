// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.hpp"

namespace platform::fake {

// Holds the title and text of a message box that was recorded instead of being shown.
struct ShownMessageBox {
  std::string title;
  std::string message;
};
std::vector<ShownMessageBox> shown_message_boxes();
void clear_message_boxes();

}  // namespace platform::fake
