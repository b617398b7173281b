// SPDX-License-Identifier: MIT
#pragma once
// What the user sees when a snip could not capture any display: a message box,
// or for a missing capture permission the "permission-notice" window.

#include <cstdint>
#include <string_view>

#include "platform/app.hpp"

namespace tarvio::snip::permission_notice {

enum class CaptureBlockedKind : std::uint8_t { Permission = 0, Other = 1 };
std::string_view kind_text(CaptureBlockedKind kind);

inline constexpr std::string_view kBlockedTitle = "截图失败";
inline constexpr std::string_view kBlockedMessage =
    "截图启动失败:没能取到屏幕画面。请重试;反复失败请重启 Tarvio。";
// The one settings address the notice knows; the desktop has no handler for
// it, so opening it fails and is logged.
inline constexpr std::string_view kSettingsPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

// Main thread.
void show_permission_notice(platform::App& app, CaptureBlockedKind kind);
// Hides "permission-notice" when it exists. Main thread.
void close_permission_notice(platform::App& app);
// The two commands of the notice page. Main thread.
void open_settings(platform::App& app);
void dismiss(platform::App& app);

}  // namespace tarvio::snip::permission_notice
