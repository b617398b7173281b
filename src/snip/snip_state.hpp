// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/backdrop.hpp"
#include "platform/geometry.hpp"
#include "platform/shared_pixels.hpp"
#include "core/pending_png.hpp"
#include "core/scroll_session.hpp"

namespace platform {
class App;
}

namespace tarvio::snip {

// Physical pixels for captures, logical for windows.
using Rect = platform::Rect;

struct Point {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const Point&) const = default;
};

// The last snip written to the clipboard; pin placement reads it.
struct LastCapture {
  Rect rect;
  std::int64_t displayId = 0;
};

// One display of one session, as the capture worker builds it.
struct FrozenScreen {
  std::optional<Rect> lastRegion;
  std::optional<Point> cursor;
  // The frozen picture as PNG bytes, usually still being coded when the
  // capture lands: the page loads it from the asset scheme when it cannot
  // have the pixels, the history keeps the same bytes.
  core::Png png;
  // The session whose capture it is (its asset path names it).
  std::uint64_t session = 0;
  std::int64_t displayId = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  double scaleFactor = 1.0;
  std::int64_t physicalWidth = 0;
  std::int64_t physicalHeight = 0;
  std::string language;
  std::vector<Rect> windowRects;
  std::string frameShotFrame;
  std::int64_t historyCount = 0;
  bool ocrEnabled = true;
  bool frameShot = false;
  // The display's pixels as its overlay window paints them natively, under
  // the page, until the page has painted.
  std::shared_ptr<const platform::Backdrop> backdrop;
  // The display's pixels for its overlay page (snip_get_frozen shares them
  // with the asking window); null when they could not be shared.
  std::shared_ptr<const platform::SharedPixels> pixels;
};

// The scrolling capture's record, under its own mutex (core/scroll_session.hpp).
using ScrollSession = core::ScrollSession;

using Instant = std::chrono::steady_clock::time_point;

// At most one active session; guarded by SnipController::state.
struct SnipState {
  std::optional<LastCapture> last_capture;
  std::vector<FrozenScreen> frozen_screens;
  std::vector<std::string> overlay_labels;
  // Overlays of this session whose page sent its ready report.
  std::vector<std::string> ready_overlays;
  std::optional<Instant> heartbeat;
  // When the watchdog asked the silent page whether it still runs; cleared
  // by any sign of life.
  std::optional<Instant> page_asked_at;
  std::optional<Instant> started_at;
  std::optional<Instant> overlays_created_at;
  std::shared_ptr<ScrollSession> scroll_session = std::make_shared<ScrollSession>();
  std::map<std::int64_t, Rect> last_region;
  // Earlier frozen screens per display, oldest first, as PNG bytes (the
  // newest may still be being coded); a page gets one as a data URL.
  std::map<std::int64_t, std::vector<core::Png>> history;
  std::uint64_t generation = 0;
  // When the session's last save or export dialog closed: a focus loss
  // then is the window manager's doing, not the user's.
  std::optional<Instant> dialog_closed_at;
  bool active = false;
  bool saving = false;
  bool scrolling = false;
  bool frozen_ready = false;
};

// The snip state behind its mutex, and the signal that a capture ended.
struct GuardedSnipState {
  std::mutex mutex;
  SnipState value;
  // Builds the scrolling-capture HUD hidden, a moment after the screens are
  // frozen. Main thread; set once by the application before any session,
  // empty without the scrolling capture.
  std::function<void(platform::App&, const std::string& language)> prewarm_scroll_hud;
};

struct SnipController {
  std::shared_ptr<GuardedSnipState> state = std::make_shared<GuardedSnipState>();
  std::shared_ptr<std::condition_variable> frozen_signal =
      std::make_shared<std::condition_variable>();
};

// Managed state: shared handle on the one snip controller, built idle at
// start-up.
struct SnipStateHolder {
  std::shared_ptr<SnipController> controller = std::make_shared<SnipController>();
};

}  // namespace tarvio::snip
