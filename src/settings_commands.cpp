// SPDX-License-Identifier: MIT
#include "src/settings_commands.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "kit/logging.hpp"
#include "platform/include/folder_picker.hpp"
#include "platform/include/main_thread.hpp"
#include "platform/include/opener.hpp"
#include "platform/include/user_dirs.hpp"
#include "src/app_context.hpp"
#include "src/shell_commands.hpp"
#include "src/state.hpp"
#include "src/tray_host.hpp"

namespace tarvio::settings_commands {
namespace {

using nlohmann::json;

// shell_open_external's opener: the registered opener plug-in.
class PluginOpener final : public platform::Opener {
 public:
  // Keeps only a reference, so the plug-in must outlive this object; shell_open_external makes one
  // on the stack for a single call.
  explicit PluginOpener(platform::OpenerPlugin& plugin) : plugin_(plugin) {}
  platform::Result<void> open_url(std::string_view url) override { return plugin_.open_url(std::string(url)); }

 private:
  platform::OpenerPlugin& plugin_;
};

// Turns the hotkey error into the form the save reports. Only RegisterFailed carries an
// accelerator to name; whatever else the error holds is reported as duplicates with an empty
// accelerator.
settings_save::HotkeyRefusal refusal_of(const hotkeys::HotkeyError& error) {
  if (const auto* failed = std::get_if<hotkeys::RegisterFailed>(&error))
    return {settings_save::HotkeyRefusal::Kind::register_failed, failed->accelerator};
  return {settings_save::HotkeyRefusal::Kind::duplicates, {}};
}

}  // namespace

AppSavePorts::AppSavePorts(platform::App& app)
    : AppStateSavePorts(app.states().state<state::AppState>()), app_(app) {}

std::expected<void, settings_save::HotkeyRefusal> AppSavePorts::register_hotkeys(
    const config::HotkeySettings& hotkeys) {
  auto registered = tray_host::register_hotkeys(hotkeys);
  // The tray's error type is not the one this port promises, so it is translated here before the
  // save sees it.
  if (!registered) return std::unexpected(refusal_of(registered.error()));
  return {};
}

// The outcome of the switch is dropped on purpose by the void cast: a failed enable or disable
// does not reach the caller.
void AppSavePorts::set_launch_at_login(bool enabled) {
  auto& autostart = app_.plugins().get<platform::AutostartPlugin>();
  (void)(enabled ? autostart.enable() : autostart.disable());
}

platform::Result<void> AppSavePorts::rebuild_tray() { return tray_host::rebuild_tray_icon(app_); }

commands::Answer settings_save(commands::Call& call) {
  AppSavePorts ports(call.app);
  // The first argument must hold JSON; std::get throws std::bad_variant_access when it holds
  // another type.
  return settings_save::settings_save(ports, std::get<json>(call.args.at(0)));
}

commands::Answer settings_choose_quick_save_dir(commands::Call&) {
  // The chooser's GTK objects are made per pick on the main thread; the
  // picker object itself only carries that work, so one serves every call.
  static const std::unique_ptr<platform::FolderPicker> picker = platform::create_folder_picker();
  auto chosen = shell_commands::settings_choose_quick_save_dir(
      *picker, [](std::function<void()> task) { platform::post_to_main(std::move(task)); });
  // An empty result is answered with null, as a success, so the caller must tell null from a path.
  if (!chosen) return nullptr;
  return *chosen;
}

commands::Answer settings_default_quick_save_path(commands::Call&) {
  return shell_commands::settings_default_quick_save_path(platform::user_dirs::desktop_dir());
}

commands::Answer shell_open_external(commands::Call& call) {
  PluginOpener opener(call.app.plugins().get<platform::OpenerPlugin>());
  auto opened = shell_commands::shell_open_external(std::get<std::string>(call.args.at(0)), opener);
  // A refusal or failed opening is passed on as the command's error; success has no value to give
  // and answers null.
  if (!opened) return std::unexpected(opened.error());
  return nullptr;
}

// The version the build's application context carries.
commands::Answer update_version(commands::Call&) {
  // Copied into a string of its own, so the answer does not depend on the context built for this
  // one call.
  return std::string(app_context::build_app_context().version);
}

commands::Answer update_auto_check_enabled(commands::Call&) {
  // getenv gives a null pointer when E2E is unset, and that null is passed on as it is; the
  // decision is made in shell_commands.
  return shell_commands::update_auto_check_enabled(std::getenv("E2E"));
}

}  // namespace tarvio::settings_commands
