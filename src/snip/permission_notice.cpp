// SPDX-License-Identifier: MIT
#include "snip/permission_notice.hpp"

#include <cstdlib>

#include "velmora/logging.hpp"
#include "platform/bridge.hpp"
#include "platform/env.hpp"
#include "platform/message_box.hpp"
#include "core/config.hpp"
#include "core/e2e_report.hpp"
#include "core/state.hpp"

namespace tarvio::snip::permission_notice {
namespace {

// Tells the user that a capture was blocked. show_permission_notice() picks the way: only a log
// line in test mode, a message box for Other, the notice window for Permission. The window is
// found by its fixed label and closing merely hides it, so a later notice can show the same window
// again. Both page commands end by hiding it.
constexpr std::string_view kTarget = "tarvio_app_lib::permission_notice";
constexpr std::string_view kCommandsTarget = "tarvio_app_lib::snip_commands";
constexpr std::string_view kLabel = "permission-notice";

void show_notice_window(platform::App& app) {
  if (auto window = app.window(kLabel)) {
    (void)window->show();
    (void)window->set_focus();
    velmora::logging::info(kTarget, "permission notice: reuse existing window");
    return;
  }
  // The settings state may be absent; the default language is used then, so the notice can still
  // be shown.
  auto* settings = app.states().try_state<core::state::AppState>();
  const auto language = settings ? core::config::settings_snapshot(*settings).language : core::config::default_settings().language;
  platform::WindowOptions options;
  options.label = std::string(kLabel);
  options.url = "/permission-notice/index.html?lang=" + language;
  options.title = "Tarvio";
  options.width = 480;
  options.height = 208;
  options.decorations = false;
  options.resizable = false;
  options.always_on_top = true;
  options.centered = true;
  options.visible = true;
  options.init_scripts.emplace_back(platform::kContextMenuGuardScript);
  if (auto window = app.build_window(options); !window) {
    velmora::logging::error(kTarget, "permission notice: window build failed", {{"err", window.error().message}});
    // Logged a second time under the snip commands' target, so their log also tells that the user
    // saw nothing.
    velmora::logging::error(kCommandsTarget, "snip: permission notice window unavailable (no user-visible prompt)");
    return;
  }
  velmora::logging::info(kTarget, "permission notice: shown", {{"lang", language}});
  // Reported only for a newly built window; the reuse path returns before this.
  core::e2e_report::append({{"event", "permission-notice-shown"}, {"lang", language}});
}

}  // namespace

std::string_view kind_text(CaptureBlockedKind kind) {
  return kind == CaptureBlockedKind::Permission ? "Permission" : "Other";
}

void show_permission_notice(platform::App& app, CaptureBlockedKind kind) {
  // Comes before the choice by kind, so a test run opens neither the box nor the window.
  if (platform::e2e_test_mode()) {
    velmora::logging::warn(kCommandsTarget, "snip: e2e mode, skip capture-blocked dialog", {{"block", kind_text(kind)}});
    return;
  }
  if (kind == CaptureBlockedKind::Other) {
    platform::create_message_box()->show(std::string(kBlockedTitle), std::string(kBlockedMessage));
    return;
  }
  show_notice_window(app);
}

void close_permission_notice(platform::App& app) {
  // Hidden, not destroyed: show_notice_window() looks the window up by label and shows it again.
  if (auto window = app.window(kLabel)) (void)window->hide();
}

void open_settings(platform::App& app) {
  velmora::logging::info(kTarget, "permission notice: open system settings", {{"pane", kSettingsPane}});
  auto& opener = app.plugins().get<platform::OpenerPlugin>();
  if (auto opened = opener.open_url(std::string(kSettingsPane)); !opened) {
    velmora::logging::error(kTarget, "permission notice: open settings pane failed", {{"err", opened.error().message}});
  }
  // Reached after a failed open too: the failure is only logged and the notice is still hidden.
  close_permission_notice(app);
}

void dismiss(platform::App& app) {
  velmora::logging::info(kTarget, "permission notice: dismissed by user");
  close_permission_notice(app);
}

}  // namespace tarvio::snip::permission_notice
