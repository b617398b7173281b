// SPDX-License-Identifier: MIT
#include "shell/second_instance.hpp"

namespace tarvio::shell::second_instance {
namespace {

constexpr std::string_view kScheme = "tarvio";

// The cast matters where char is signed: the byte 0xC3 would otherwise be negative and count as a
// control character.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `text` parses as an absolute URL of our scheme. The URL parser drops
// leading and trailing C0 controls and spaces, and lower-cases the scheme;
// after "tarvio:" anything parses (an opaque path or an authority).
bool is_our_scheme_url(std::string_view text) {
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  const auto colon = text.find(':');
  // The first colon must stand at index 6, right after the scheme's length. "tarvios:" has it at
  // 7, and a text without one gives npos, so both fail; passing also proves that the six
  // characters read below exist.
  if (colon != kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    // Setting bit 0x20 lower-cases an ASCII letter: 'T' is 0x54 and becomes 0x74, 't'.
    if (!ascii_alpha(text[i]) || (text[i] | 0x20) != kScheme[i]) return false;
  }
  return true;
}

}  // namespace

// Only decides; run_plan acts. The named commands return early and ignore callback_link, while any
// other start passes the link on, if there is one, and shows the settings.
Plan plan_second_instance(ForwardedCommand command, const std::optional<std::string>& callback_link) {
  Plan plan;
  switch (command) {
    case ForwardedCommand::auth_login:
      plan.emit_login_request = true;
      plan.show_settings = true;
      return plan;
    case ForwardedCommand::unpin_all:
      plan.close_all_pins = true;
      return plan;
    case ForwardedCommand::pin:
      plan.start_pin = true;
      return plan;
    case ForwardedCommand::other:
      break;
  }
  plan.account_callback = callback_link;
  plan.show_settings = true;
  return plan;
}

void run_plan(const Plan& plan, Targets& targets) {
  if (plan.emit_login_request) targets.emit_login_request();
  if (plan.close_all_pins) {
    // The ids are asked for once, before the first pin closes.
    for (const auto& id : targets.pin_ids_bottom_first()) targets.close_pin(id);
  }
  if (plan.start_pin) targets.start_pin();
  // The callback goes out before the settings window is shown.
  if (plan.account_callback) targets.emit_account_callback(*plan.account_callback);
  if (plan.show_settings) targets.show_settings_window();
}

std::optional<std::string> forwarded_deep_link(const std::vector<std::string>& argv) {
  // Exactly the program's name and one link: a further argument means no link. The link is
  // returned as it came, leading blanks included.
  if (argv.size() != 2 || !is_our_scheme_url(argv[1])) return std::nullopt;
  return argv[1];
}

// Gives at most one link, by the same rule as a forwarded start.
std::vector<std::string> startup_deep_links(const std::vector<std::string>& argv) {
  if (auto link = forwarded_deep_link(argv)) return {*link};
  return {};
}

bool is_overlay_label(std::string_view label) { return label.size() >= 8 && label.starts_with("overlay-"); }

WindowReaction react_to_window_event(std::string_view label, WindowEventKind event, bool test_mode,
                                     const std::function<bool()>& cancel_on_blur) {
  if (label == "tray-menu") return event == WindowEventKind::focus_lost ? WindowReaction::hide_tray_menu : WindowReaction::none;
  if (label == "pin-host") return event == WindowEventKind::destroyed ? WindowReaction::close_all_pins : WindowReaction::none;
  if (is_overlay_label(label) && event == WindowEventKind::focus_lost) {
    // The order matters: in test mode cancel_on_blur is not called at all, and an overlay that
    // loses focus stays open.
    if (test_mode || !cancel_on_blur()) return WindowReaction::none;
    return WindowReaction::cancel_snip_on_blur;
  }
  return WindowReaction::none;
}

}  // namespace tarvio::shell::second_instance
