// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// A system message box with one OK button. Not modal: show returns at once
// and the box closes itself when the user answers.
class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // Main thread only.
  virtual void show(const std::string& title, const std::string& message) = 0;
};

// Real build: a GTK message dialog. Fake build: records what it was asked to
// show in shown_message_boxes().
std::unique_ptr<MessageBox> create_message_box();

}  // namespace platform
