// SPDX-License-Identifier: MIT
#include "core/save_dialog_wait.hpp"

#include <future>
#include <memory>

#include "platform/main_thread.hpp"

namespace tarvio::core::save_dialog_wait {

std::optional<std::string> choose_save_path_on_main(platform::SaveDialogOptions options) {
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = answer->get_future();
  platform::post_to_main([options = std::move(options), answer]() mutable {
    auto dialog = std::shared_ptr<platform::SaveDialog>(platform::create_save_dialog());
    dialog->show(options, [answer, dialog](std::optional<std::string> chosen) { answer->set_value(std::move(chosen)); });
  });
  // A closure dropped unrun, or a dialog destroyed with its parent before it
  // answered, breaks the promise: that counts as cancelled.
  answer.reset();
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace tarvio::core::save_dialog_wait
