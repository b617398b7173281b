// SPDX-License-Identifier: MIT
#include "platform/env.hpp"
#include "shell/settings_commands.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "velmora/logging.hpp"
#include "platform/folder_picker.hpp"
#include "platform/main_thread.hpp"
#include "platform/opener.hpp"
#include "platform/user_dirs.hpp"
#include "core/app_context.hpp"
#include "core/e2e_report.hpp"
#include "shell/shell_commands.hpp"
#include "core/state.hpp"

namespace tarvio::shell::settings_commands {
namespace {

using nlohmann::json;

// shell_open_external's opener: the registered opener plug-in.
class PluginOpener final : public platform::Opener {
 public:
  explicit PluginOpener(platform::OpenerPlugin& plugin) : plugin_(plugin) {}
  platform::Result<void> open_url(std::string_view url) override { return plugin_.open_url(std::string(url)); }

 private:
  platform::OpenerPlugin& plugin_;
};

}  // namespace

core::commands::Answer settings_choose_quick_save_dir(core::commands::Call&) {
  // The chooser's GTK objects are made per pick on the main thread; the
  // picker object itself only carries that work, so one serves every call.
  static const std::unique_ptr<platform::FolderPicker> picker = platform::create_folder_picker();
  auto chosen = shell::commands::settings_choose_quick_save_dir(
      *picker, [](std::function<void()> task) { platform::post_to_main(std::move(task)); });
  if (!chosen) return nullptr;
  return *chosen;
}

core::commands::Answer settings_default_quick_save_path(core::commands::Call&) {
  return shell::commands::settings_default_quick_save_path(platform::user_dirs::desktop_dir());
}

core::commands::Answer shell_open_external(core::commands::Call& call) {
  PluginOpener opener(call.app.plugins().get<platform::OpenerPlugin>());
  // The account service's sign-in page opens in the browser too.
  const auto context = core::app_context::build_app_context();
  auto opened = shell::commands::shell_open_external(std::get<std::string>(call.args.at(0)), opener,
                                                     context.build.account_origin);
  if (!opened) return std::unexpected(opened.error());
  return nullptr;
}

// The version the build's application context carries.
core::commands::Answer update_version(core::commands::Call&) {
  return std::string(core::app_context::build_app_context().version);
}

core::commands::Answer update_auto_check_enabled(core::commands::Call&) {
  const auto e2e = platform::env_value("E2E");
  return shell::commands::update_auto_check_enabled(e2e ? e2e->c_str() : nullptr);
}

core::commands::Answer settings_debug_event(core::commands::Call& call) {
  core::e2e_report::append({{"event", "settings-view"},
                            {"name", std::get<std::string>(call.args.at(0))},
                            {"detail", std::get<json>(call.args.at(1))}});
  return nullptr;
}

}  // namespace tarvio::shell::settings_commands
