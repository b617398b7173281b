// SPDX-License-Identifier: MIT
// The four global hotkeys of the settings, bound to their action names.
#include "tray/hotkeys.hpp"

#include <locale.h>
#include <wctype.h>

#include <array>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "velmora/logging.hpp"
#include "core/e2e_report.hpp"
#include "platform/utf8.hpp"

namespace tarvio::tray::hotkeys {
namespace {

// Registers the four hotkeys as one set and turns a key press into a named action.
// register_at_startup wraps register_hotkeys, which compares the accelerators through lower_case
// before it gives up the earlier registrations, and binds each one to a handler that calls
// on_hotkey. lower_case decodes, maps and re-encodes UTF-8 with the helpers above it. The locale,
// created on first use, is the only state kept here between calls.
constexpr std::string_view kSetupTarget = "tarvio_app_lib";

// The binding table, in registration order; the order also decides which
// failure is reported.
std::array<std::pair<std::string, std::string_view>, 4> bindings(const core::config::HotkeySettings& hotkeys) {
  // The accelerators are copied, while the action names are views of string literals, so a handler
  // may hold one after this table is gone.
  return {{{hotkeys.snip, "snip"},
           {hotkeys.pin, "pin"},
           {hotkeys.togglePins, "toggle-pins"},
           {hotkeys.toggleClickThrough, "toggle-click-through"}}};
}

// One UTF-8 sequence at `at`; an invalid byte comes back as 0xFFFFFFFF and
// is passed over alone.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  // Each call moves `at` forward by at least one byte, which is what ends the loop in lower_case.
  const auto decoded = platform::decode_utf8(text.substr(at), platform::Utf8Rule::Shape);
  if (decoded.length == 0) {
    ++at;
    return 0xFFFFFFFFu;
  }
  at += decoded.length;
  return decoded.scalar;
}

// The limits are where one, two and three bytes stop being enough. U+00E9 takes two: 0xc0 | 3 and
// 0x80 | 0x29, that is C3 A9.
void append_utf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xc0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3f));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xe0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (point & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (point & 0x3f));
  }
}

// Created once and kept for the life of the process; null when newlocale fails, which callers must
// test before using it.
locale_t unicode_ctype() {
  // C.UTF-8 ships with glibc itself, so it is there without installed locales.
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  locale_t locale = unicode_ctype();
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = at;
    char32_t point = next_code_point(text, at);
    if (point == 0xFFFFFFFFu) {
      // An invalid byte is copied unchanged, so two texts that differ only in such bytes stay
      // different.
      out += text[start];
      continue;
    }
    // Without the locale only A to Z are lowered, and other letters compare by their exact case.
    if (locale != static_cast<locale_t>(nullptr)) {
      point = static_cast<char32_t>(towlower_l(static_cast<wint_t>(point), locale));
    } else if (point >= 'A' && point <= 'Z') {
      point += 'a' - 'A';
    }
    append_utf8(out, point);
  }
  return out;
}


std::expected<void, HotkeyError> register_hotkeys(platform::GlobalShortcuts& shortcuts,
                                                  const core::config::HotkeySettings& hotkeys,
                                                  ActionDispatch dispatch) {
  auto pairs = bindings(hotkeys);
  std::set<std::string> seen;
  for (const auto& [accelerator, action] : pairs) {
    // "Ctrl+A" and "ctrl+a" collide, and so do two empty accelerators. The loop finishes before
    // unregister_all, so a duplicate costs no existing hotkey.
    if (!seen.insert(lower_case(accelerator)).second) return std::unexpected(Duplicates{});
  }
  (void)shortcuts.unregister_all();
  for (const auto& [accelerator, action] : pairs) {
    // Each handler holds its own copy of the dispatcher, because the parameter ends with this call
    // while the key events come later.
    auto handler = [dispatch, action](const platform::Accelerator&, platform::ShortcutState state) {
      on_hotkey(dispatch, action, state);
    };
    // If the third registration fails, the first two are taken back and the fourth is not tried.
    if (!shortcuts.register_shortcut(accelerator, std::move(handler))) {
      (void)shortcuts.unregister_all();
      return std::unexpected(RegisterFailed{accelerator});
    }
  }
  return {};
}

void on_hotkey(const ActionDispatch& dispatch, std::string_view action, platform::ShortcutState state) {
  // Calling an empty std::function would throw, so without a dispatcher a press does nothing.
  if (state == platform::ShortcutState::Pressed && dispatch) dispatch(action);
}

bool register_at_startup(platform::GlobalShortcuts& shortcuts, const core::config::HotkeySettings& hotkeys,
                         ActionDispatch dispatch) {
  auto registered = register_hotkeys(shortcuts, hotkeys, std::move(dispatch));
  if (!registered) {
    velmora::logging::error(kSetupTarget, "hotkey registration failed",
                            {{"err", diagnostic(registered.error())}});
  }
  // Appended after success and failure alike; a failed registration does not stop the start-up
  // step.
  core::e2e_report::append({{"event", "ready"}, {"hotkeyOk", registered.has_value()}});
  return registered.has_value();
}

}  // namespace tarvio::tray::hotkeys
