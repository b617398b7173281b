// SPDX-License-Identifier: MIT
// The fake build shows nothing; tests read what would have been shown.

#include <mutex>

#include "platform/fake/message_box_fake.hpp"

namespace platform {
namespace fake {
namespace {
std::mutex g_mutex;
std::vector<ShownMessageBox> g_shown;
}  // namespace

std::vector<ShownMessageBox> shown_message_boxes() {
  std::lock_guard lock(g_mutex);
  return g_shown;
}

void clear_message_boxes() {
  std::lock_guard lock(g_mutex);
  g_shown.clear();
}
}  // namespace fake

namespace {
class RecordingMessageBox final : public MessageBox {
 public:
  void show(const std::string& title, const std::string& message) override {
    std::lock_guard lock(fake::g_mutex);
    fake::g_shown.push_back({title, message});
  }
};
}  // namespace

std::unique_ptr<MessageBox> create_message_box() { return std::make_unique<RecordingMessageBox>(); }

}  // namespace platform
