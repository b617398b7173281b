// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// Modifier bits of an accelerator.
enum Modifier : std::uint8_t {
  ModControl = 1,
  ModAlt = 2,
  ModShift = 4,
  ModSuper = 8,
};

// One key combination. `key` is the canonical key name: an upper-case letter,
// a digit, "F1".."F24", a named key ("Space", "Enter", "ArrowUp",
// "PrintScreen", ...) or one printable punctuation character. Two texts for the
// same combination ("ctrl + a", "Control+A") parse to equal accelerators.
struct Accelerator {
  std::uint8_t modifiers = 0;
  std::string key;

  auto operator<=>(const Accelerator&) const = default;
  bool operator==(const Accelerator&) const = default;

  // "Control+Alt+Shift+Super+Key", modifiers in that order.
  std::string to_string() const;
};

// Parses "Modifier+...+Key": names joined by "+", blanks around each name
// ignored, names matched regardless of letter case. Modifiers: Control, Ctrl,
// CommandOrControl, CmdOrCtrl, Alt, Option, Shift, Super, Meta, Win. Exactly
// one key, last. Any thread.
Result<Accelerator> parse_accelerator(std::string_view text);

enum class ShortcutState { Pressed, Released };

// Called on the main thread for each press and each release of a registered
// combination. Holding a key gives one press, never a stream of repeats.
using ShortcutHandler = std::function<void(const Accelerator&, ShortcutState)>;

// System-wide key combinations of this application.
//
// Every member is main thread only: the system delivers the key events to the
// main loop, and registration talks to the same connection. Callers on other
// threads pass through the framework's main-thread verbs.
//
// The registry lives here once, so the real implementation and the fake agree
// on what counts as already registered: the system lets one client grab the
// same combination twice, we do not.
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;

  // Parses `accelerator` and registers it with the system. Fails on a text
  // that does not parse, a combination this application has registered
  // already, or one the system refuses (another program holds it).
  Result<void> register_shortcut(std::string_view accelerator, ShortcutHandler handler);

  // Unregisters one combination; NotFound when it is not registered.
  Result<void> unregister(std::string_view accelerator);

  // Unregisters every combination of this application. Failures of single
  // releases do not stop the others; the first one is returned.
  Result<void> unregister_all();

  bool is_registered(std::string_view accelerator) const;
  std::size_t registered_count() const { return handlers_.size(); }

 protected:
  // Take the system's hold of the combination / give it back.
  virtual Result<void> grab_impl(const Accelerator& accelerator) = 0;
  virtual Result<void> ungrab_impl(const Accelerator& accelerator) = 0;

  // Implementations call this for every key event of a registered
  // combination, already free of auto-repeat. Unknown combinations are
  // ignored.
  void deliver(const Accelerator& accelerator, ShortcutState state);

 private:
  std::map<Accelerator, ShortcutHandler> handlers_;
};

// The system implementation (X11 key grabs on the root window in the GTK
// build, an in-memory double in the fake build). Main thread only; in the GTK
// build GDK must be initialised first.
std::unique_ptr<GlobalShortcuts> create_global_shortcuts();

}  // namespace platform
