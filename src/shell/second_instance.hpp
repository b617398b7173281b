// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvio::shell::second_instance {

// What the forwarded arguments asked for, as far as the running instance
// cares. The caller maps the result of cli::parse_forwarded_args onto it:
// Auth with action exactly "login" → auth_login, UnpinAll → unpin_all, Pin
// (with or without a path) → pin, everything else (no command, an error,
// other commands and other auth actions) → other.
enum class ForwardedCommand { other, auth_login, unpin_all, pin };

// What on_second_instance does, in this order.
struct Plan {
  bool emit_login_request = false;
  bool close_all_pins = false;  // bottom-most first, closed (not destroyed)
  bool start_pin = false;
  std::optional<std::string> account_callback;  // emitted as "account://callback"
  bool show_settings = false;
  bool operator==(const Plan&) const = default;
};

// `callback_link`: find_auth_callback_arg over the same arguments, or nothing
// when the deep-link plug-in has already sent the link to the pages (a
// sign-in code is good once); only looked at for commands that are not the
// three handled ones.
Plan plan_second_instance(ForwardedCommand command, const std::optional<std::string>& callback_link);

// The operations a plan runs; all on the main thread.
class Targets {
 public:
  virtual ~Targets() = default;
  virtual void emit_login_request() = 0;
  // Ids of every pin by zIndex ascending; the pin-store lock is taken and
  // released inside, before any pin is closed (close_pin takes it again).
  virtual std::vector<std::string> pin_ids_bottom_first() = 0;
  virtual void close_pin(const std::string& id) = 0;
  virtual void start_pin() = 0;
  virtual void emit_account_callback(const std::string& url) = 0;
  virtual void show_settings_window() = 0;
};

void run_plan(const Plan& plan, Targets& targets);

// The deep-link rule of a hand-over: only an argument list of exactly two
// entries (program path and one more) whose second entry is a URL of the
// scheme "tarvio" (any letter case, as URL schemes go) gives a link.
std::optional<std::string> forwarded_deep_link(const std::vector<std::string>& argv);

// Links this process was started with: the same two-entry rule over its own
// arguments, as the desktop starts a scheme handler with the link alone.
std::vector<std::string> startup_deep_links(const std::vector<std::string>& argv);

// Window events that on_window_event acts on.
enum class WindowEventKind { focus_lost, focus_gained, destroyed, other };
enum class WindowReaction { none, hide_tray_menu, close_all_pins, cancel_snip_on_blur };

bool is_overlay_label(std::string_view label);

// `test_mode`: E2E is exactly "1", read at the event; `cancel_on_blur` is
// asked only for an overlay's focus loss outside test mode (it takes a
// settings snapshot).
WindowReaction react_to_window_event(std::string_view label, WindowEventKind event, bool test_mode,
                                     const std::function<bool()>& cancel_on_blur);

}  // namespace tarvio::shell::second_instance
