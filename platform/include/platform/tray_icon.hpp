// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class TrayButton { Left, Right, Middle };
enum class TrayButtonState { Down, Up };

// One event of a tray icon. A press and its release are two Click events; a
// double click reports its two presses as clicks and then one DoubleClick.
struct TrayIconEvent {
  TrayEventKind kind = TrayEventKind::Click;
  TrayButton button = TrayButton::Left;
  TrayButtonState state = TrayButtonState::Down;
  int x = 0;  // pointer, physical pixels of the root window
  int y = 0;
  // The window system's time stamp of the event, for windows opened in answer
  // to it (window managers let focus through only with a recent one); 0 when
  // unknown.
  std::uint32_t time = 0;
};

// Runs on the main thread, once per event, in the order the user acted.
using TrayEventHandler = std::function<void(const TrayIconEvent&)>;

struct TrayIconSpec {
  std::string id;
  std::string png;  // the icon image, a PNG file's bytes; decoded at every add
  std::string tooltip;
};

// Icons in the notification area, by id. No native menu is ever attached.
// Main thread only.
class TrayIconFacility {
 public:
  virtual ~TrayIconFacility() = default;

  // Decodes the image and shows the icon. Fails when the image does not
  // decode, when the id is in use, or when the system refuses the icon.
  // Without a notification-area host the icon is added but invisible until
  // one starts (see host_present).
  Result<void> add(const TrayIconSpec& spec, TrayEventHandler handler);

  // Removes and drops the icon; false when there is none with that id.
  bool remove(std::string_view id);

  bool contains(std::string_view id) const { return ids_.contains(std::string(id)); }

  // Whether a notification-area host is running right now.
  virtual bool host_present() = 0;

  // Whether the icon sits in a host now, that is, whether the user can see it.
  virtual bool shown(std::string_view id) = 0;

 protected:
  virtual Result<void> add_impl(const TrayIconSpec& spec, TrayEventHandler handler) = 0;
  virtual void remove_impl(const std::string& id) = 0;

 private:
  std::set<std::string> ids_;
};

// The system tray (GtkStatusIcon over XEmbed in the GTK build, an in-memory
// double in the fake build). Main thread only, after GTK is initialised.
std::unique_ptr<TrayIconFacility> create_tray_icon();

}  // namespace platform
