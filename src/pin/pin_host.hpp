// SPDX-License-Identifier: MIT
#pragma once
// The pin store: the live pins, the recently closed ones, the host window's
// label and cursor state, and the operations that change pins in place.
// Everything here works on a store whose lock the caller holds, unless a
// function says otherwise. Pins live only in memory. Log target
// "tarvio_app_lib::pin_host".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/capture.hpp"
#include "core/config.hpp"
#include "core/saving.hpp"
#include "platform/app.hpp"
#include "platform/clipboard.hpp"
#include "platform/geometry.hpp"
#include "platform/pointer_motion.hpp"

namespace tarvio::pin::host {

using Rect = platform::Rect;

inline constexpr std::string_view kHostLabel = "pin-host";
inline constexpr std::int64_t kMinPinSide = 40;
inline constexpr std::int64_t kZCeiling = 1000;

// Text shared by the copies of a record: every push copies every record, and
// a 4K picture's data URL runs to megabytes. Immutable once built; knows
// whether it can go into JSON without escapes (a data URL always can).
class SharedText {
 public:
  SharedText();
  explicit SharedText(std::string text);
  const std::string& str() const { return *text_; }
  // Only printable ASCII other than '"' and '\\'.
  bool plain() const { return plain_; }
  bool operator==(const SharedText& other) const { return text_ == other.text_ || *text_ == *other.text_; }

 private:
  std::shared_ptr<const std::string> text_;
  bool plain_ = true;
};

struct Origin {
  double x = 0;
  double y = 0;
  bool operator==(const Origin&) const = default;
};

// One pinned image. Geometry in host-logical pixels, width and height in
// image pixels. The member order is the JSON order.
struct PinRecord {
  std::string id;
  SharedText dataUrl;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<std::string> text;
  std::string language;
  Rect bounds;
  std::int64_t zIndex = 0;
  double scale = 1;
  double opacity = 1;
  double rotation = 0;
  std::int32_t flipX = 1;
  std::int32_t flipY = 1;
  Origin transformOrigin;
  bool thumbnail = false;
  std::optional<Rect> thumbnailOriginalBounds;
  bool clickThrough = false;
  bool operator==(const PinRecord&) const = default;
};

// A partial update; an absent member keeps the pin's value.
struct PinPatch {
  std::optional<Rect> bounds = {};
  std::optional<double> scale = {};
  std::optional<double> opacity = {};
  std::optional<double> rotation = {};
  std::optional<Origin> transformOrigin = {};
  std::optional<std::int32_t> flipX = {};
  std::optional<std::int32_t> flipY = {};
  std::optional<bool> thumbnail = {};
  // Absent keeps, present-and-empty clears, present with a rect sets.
  std::optional<std::optional<Rect>> thumbnailOriginalBounds = {};
  std::optional<bool> clickThrough = {};
};

using PinMap = std::map<std::string, PinRecord>;

struct PinStore {
  std::vector<PinRecord> closed_pins;  // most recent first
  std::optional<std::string> host_label;
  // The host window that host_label names: a destroyed-window report that
  // carries another instance is a late one and is ignored.
  std::uint64_t host_instance = 0;
  std::optional<std::string> hover_pin_id;
  // What the page shows outside its pins (context menu, annotation toolbar
  // and its pop-ups, magnifier), host-logical: the window keeps them in its
  // shape and takes the pointer there.
  std::vector<Rect> overlay_rects;
  PinMap pins;
  std::int64_t next_z = 1;
  std::uint64_t pin_seq = 0;
  bool hidden = false;
  bool mouse_ignored = false;
  // When the pointer was seen where the last pass-through decision found it:
  // a decision from an older look (the poll's, which waits for the main
  // loop) must not undo a newer one.
  std::chrono::steady_clock::time_point pointer_seen;
  // A cursor poll thread runs. Set and cleared only under the store lock,
  // together with the decision that starts or ends the poll.
  bool cursor_poll_running = false;
};

struct GuardedPinStore {
  std::mutex mutex;
  PinStore value;
};

// Where the last copied snip came from: physical pixels relative to the
// display with displayId.
struct LastCapture {
  Rect rect;
  std::int64_t displayId = 0;
};

// What the pin back end asks of the rest of the program; the application
// fills these in when it registers the holder, tests fill in their own.
// Each may be called with the store lock held (the lock order allows the
// settings and snip state locks inside it); none waits for the main thread.
struct PinPorts {
  std::function<core::config::Settings()> settings;
  // Reads the snip state under its lock.
  std::function<std::optional<LastCapture>()> last_capture;
  std::function<std::vector<core::capture::MonitorInfo>()> monitors;
  // Visible top-level windows of other programs, topmost first, physical
  // pixels.
  std::function<std::vector<Rect>()> windows;
  std::function<std::unique_ptr<platform::Clipboard>()> clipboard;
  // The application handle once set-up stored it for the pin back end; null
  // before (no clipboard content, no cursor poll).
  std::function<platform::App*()> app_handle;
  // Shows the save dialog on the main thread and waits for it; nothing when
  // cancelled. A worker thread, never with a lock held.
  std::function<std::optional<std::string>(const core::saving::SaveDialogRequest&)> choose_save_path;
};

struct PushState;
class CursorPoll;

// The watch that wakes the cursor pass-through decision as soon as the
// pointer moves, while a host window lives, and the host window's geometry
// as the decision last read it: reading it asks the X server several times,
// too slow for every move. Main thread only.
struct PointerMotionSlot {
  std::unique_ptr<platform::PointerMotionWatch> watch;
  struct Geometry {
    std::uint64_t window = 0;
    Rect logical_bounds;
    platform::Position outer;
    double scale = 1;
    std::chrono::steady_clock::time_point read;
  };
  std::optional<Geometry> geometry;
};

// Managed state: a shared handle on the one store and what works beside it.
// Copies share everything.
struct PinStateHolder {
  PinStateHolder();
  explicit PinStateHolder(PinPorts ports);
  PinStateHolder(std::shared_ptr<GuardedPinStore> store, std::shared_ptr<const PinPorts> ports,
                 std::shared_ptr<PushState> push, std::shared_ptr<CursorPoll> poll,
                 std::shared_ptr<PointerMotionSlot> motion);
  std::shared_ptr<GuardedPinStore> store;
  std::shared_ptr<const PinPorts> ports;
  std::shared_ptr<PushState> push;
  std::shared_ptr<CursorPoll> poll;
  std::shared_ptr<PointerMotionSlot> motion;
};

// ---- operations under the caller's lock ---------------------------------

// Applies the patch with the clamps (sides of changed bounds at least 40,
// scale 0.1..5, opacity 0.1..1, rotation into [0, 360), origin rounded and
// kept inside the box) and answers the new record; none for an unknown id.
std::optional<PinRecord> update_pin(PinMap& pins, const std::string& id, const PinPatch& patch);

// Gives the pin the next zIndex; past the ceiling every pin is renumbered
// 1..n in its order. False for an unknown id.
bool raise_pin(PinStore& store, const std::string& id);

// Whether the pin's picture covers the point as the page shows it: its box
// (half-open) after scale, flips and rotation about its origin.
bool pin_shows_at(const PinRecord& pin, double x, double y);

// The topmost pin shown at the point (pin_shows_at); click-through is not
// looked at. A zoomed or rotated pin takes the pointer where it is seen,
// and lets it pass where its untransformed box is empty.
std::optional<PinRecord> hit_test_pins(const PinMap& pins, double x, double y);

// Copies sorted by zIndex ascending, stable.
std::vector<PinRecord> pins_by_z(const PinMap& pins);

// ---- helpers ---------------------------------------------------------------

// The host window's label as the store has it; takes the lock itself.
std::optional<std::string> copy_host_label(const PinStateHolder& holder);

// Round half away from zero; not-a-number gives 0, beyond the 64-bit range
// saturates.
std::int64_t round_i64(double value);

// The window's outer rectangle divided by its scale, rounded; zeros when a
// query fails. Window queries go through the main thread: never call it
// with the store lock held off the main thread.
Rect host_logical_bounds(platform::Window& window);
Rect logical_bounds_from(platform::Position position, platform::Size size, double scale);

}  // namespace tarvio::pin::host
