// SPDX-License-Identifier: MIT
#pragma once
// The whole pin set as the pin host page receives it, its JSON form, and the
// push to the page. Pushes are coalesced: at most one is pending, and it
// builds the snapshot when it runs on the main thread, so a burst of changes
// (every pointer move of a drag) costs one build and one script. On a screen
// without a compositor the same push also cuts the host window down to its
// pins (X Shape), since its transparent parts would paint black.

#include <atomic>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pin/pin_host.hpp"

namespace tarvio::pin::host {

struct PinHostSnapshot {
  Rect hostBounds;  // zeros when there is no window or it cannot be measured
  std::vector<PinRecord> pins;  // by zIndex ascending
  std::string language;
};

// Appends the compact JSON of the snapshot: members in their fixed order,
// non-finite numbers as null, text escaped so that the result is also a
// valid script expression (U+2028 and U+2029 included); invalid UTF-8 in
// text becomes U+FFFD. Data URLs that need no escapes are copied as they are.
void write_snapshot_json(const PinHostSnapshot& snapshot, std::string& out);
std::expected<std::string, std::string> serialize_host_snapshot(const PinHostSnapshot& snapshot);
// The same as a JSON value, for the snapshot command's answer.
nlohmann::ordered_json snapshot_value(const PinHostSnapshot& snapshot);

// Takes the lock itself; reads the host bounds without it first, so it may
// run on any thread. Never with the store lock held.
PinHostSnapshot build_host_snapshot(const PinStateHolder& holder, platform::App& app);

// "window.__onPinHostSnapshot && window.__onPinHostSnapshot(<json>);"
std::string snapshot_script(std::string_view json);

// The box a pin shows on the page after its scale, flips and rotation about
// its origin, in host-logical pixels, rounded outwards.
Rect displayed_box(const PinRecord& pin);

// The window-relative rectangles the host window keeps when the screen has
// no compositor: each visible pin's displayed box, clipped to the window.
std::vector<Rect> host_shape(const PinHostSnapshot& snapshot);

// What the coalescing keeps between pushes. Any thread.
struct PushState {
  std::atomic<bool> scheduled{false};
  std::atomic<std::uint64_t> pushes{0};  // scripts sent, for measurements
  std::mutex mutex;                      // the fields below; main thread only in practice
  std::string script;                    // reused: a 4K pin's script is megabytes
  std::optional<std::vector<Rect>> shape;  // last bounding shape set, none when unshaped
  std::uint64_t shape_window = 0;          // the window instance it was set on
};

// Asks for a push: at most one is pending; it runs on the main thread and
// sends the snapshot as it is then. Any thread; never fails to the caller.
void push_host_snapshot(const PinStateHolder& holder, platform::App& app);

// Sends the snapshot now. Main thread.
void flush_host_snapshot(const PinStateHolder& holder, platform::App& app);

// Shapes the window to its pins (when the screen needs it) and shows it: the
// page has loaded, or an existing window is taken over. Main thread.
void reveal_host_window(const PinStateHolder& holder, platform::App& app, platform::Window& window);

}  // namespace tarvio::pin::host
