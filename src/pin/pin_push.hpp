// SPDX-License-Identifier: MIT
#pragma once
// The whole pin set as the pin host page receives it, its JSON form, and the
// push to the page. Pushes are coalesced: at most one is pending, and it
// builds the snapshot when it runs on the main thread, so a burst of changes
// (every pointer move of a drag) costs one build and one script. The page
// keeps what it was sent, so after the first push a pin carries only the
// members that changed: a drag of a 4K pin sends a few bytes, not its
// picture. The same push cuts the host window down to its pins and the
// page's overlays (X Shape) and gives it the pins' opacity to lay on: the
// web view keeps what its page drew before (platform::AlphaRect), and
// without a compositor transparent parts would paint black.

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
  bool operator==(const PinHostSnapshot&) const = default;
};

// Appends the compact JSON of the snapshot: members in their fixed order,
// non-finite numbers as null, text escaped so that the result is also a
// valid script expression (U+2028 and U+2029 included); invalid UTF-8 in
// text becomes U+FFFD. Data URLs that need no escapes are copied as they are.
// With `before` (what the page already has) a pin that was there carries its
// id and only the members that changed, a removed text as null; the page
// keeps the rest, so a move sends no picture. Answers how many pictures
// were written.
std::size_t write_snapshot_json(const PinHostSnapshot& snapshot, std::string& out,
                                const PinHostSnapshot* before = nullptr);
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

// The page draws an edge this wide (host-logical pixels) around each pin,
// in place of a shadow it could not take back once the pin moves.
inline constexpr std::int64_t kPlainEdge = 2;

// Where the screen composites, the window draws each pin's soft shadow
// around its edge: 3 px down, blurred 16 px, rgba(16, 24, 40, 0.5), at the
// pin's opacity. Without a compositor the edge alone shows.
inline constexpr int kShadowOffsetY = 3;
inline constexpr int kShadowBlur = 16;
inline constexpr std::int64_t kShadowReach = kShadowBlur + kShadowOffsetY;

// "window.__onPinHostScreen && window.__onPinHostScreen(<composited>);"
std::string screen_script(bool composited);

// The window-relative rectangles the host window keeps: each visible pin's
// displayed box with its edge (and its shadow's reach, with `shadows`) and
// each of the page's overlays (host-logical, like the pins), clipped to the
// window.
std::vector<Rect> host_shape(const PinHostSnapshot& snapshot, const std::vector<Rect>& overlays = {},
                             bool shadows = false);

// Each pin's shadow around its displayed box with its edge, window-relative,
// bottom to top.
std::vector<platform::BoxShadow> host_shadows(const PinHostSnapshot& snapshot);

// The alphas the host window shows its page at: the same rectangles, each
// pin's at its opacity and the overlays above them opaque, bottom to top.
// Empty while every pin is opaque.
std::vector<platform::AlphaRect> host_alphas(const PinHostSnapshot& snapshot,
                                             const std::vector<Rect>& overlays = {});

// What the coalescing keeps between pushes. Any thread.
struct PushState {
  std::atomic<bool> scheduled{false};
  std::atomic<std::uint64_t> pushes{0};  // scripts sent, for measurements
  std::atomic<std::uint64_t> picture_pushes{0};  // those that carried a picture
  std::mutex mutex;                      // the fields below; main thread only in practice
  std::string script;                    // reused: a 4K pin's script is megabytes
  std::optional<std::vector<Rect>> shape;  // last bounding shape set, none when unshaped
  std::uint64_t shape_window = 0;          // the window instance it was set on
  std::vector<platform::AlphaRect> alphas;  // last alphas set, and on which window
  std::uint64_t alphas_window = 0;
  std::vector<platform::BoxShadow> shadows;  // last shadows set, what they keep clear, and on which window
  std::vector<Rect> shadows_keep_clear;
  std::uint64_t shadows_window = 0;
  std::atomic<bool> watching_compositing{false};
  // What the page of page_window was last sent; none until its page is
  // ready, so a fresh page gets every member of every pin.
  std::optional<PinHostSnapshot> page_has;
  std::uint64_t page_window = 0;
  // Whether the page of page_window was told that the screen cannot blend
  // (no compositor); a page starts out assuming it can.
  bool page_told_plain = false;
};

// The page starts over (it has loaded, or says it is ready): the next push
// carries everything. Any thread.
void forget_page_state(PushState& push);

// Sets the window's bounding shape from the store now, without a push: the
// page's overlays changed and must show at once. Main thread.
void reshape_host_window(const PinStateHolder& holder, platform::App& app);

// Pushes again each time a compositing manager starts or stops, so the page
// learns whether opacity can show. Once per holder; any thread.
void follow_compositing(const PinStateHolder& holder, platform::App& app);

// Asks for a push: at most one is pending; it runs on the main thread and
// sends the snapshot as it is then. Any thread; never fails to the caller.
void push_host_snapshot(const PinStateHolder& holder, platform::App& app);

// Sends the snapshot now. Main thread.
void flush_host_snapshot(const PinStateHolder& holder, platform::App& app);

// Shapes the window to its pins (when the screen needs it), shows it and
// gives it the keyboard focus: the page has loaded, or an existing window is
// taken over. Main thread.
void reveal_host_window(const PinStateHolder& holder, platform::App& app, platform::Window& window);

}  // namespace tarvio::pin::host
