// SPDX-License-Identifier: MIT
#pragma once
// The display list and screen pictures: which displays exist, where they lie
// and how they are scaled; frozen PNG pictures of every display for the snip
// overlays; raw RGBA regions for scrolling capture. All geometry is physical
// pixels of the virtual screen.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/backdrop.hpp"
#include "platform/monitors.hpp"
#include "platform/screen_capture.hpp"
#include "platform/shared_pixels.hpp"
#include "core/image_codec.hpp"
#include "core/pending_png.hpp"

namespace tarvio::core::capture {

struct MonitorInfo {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t id = 0;
  double scale = 1.0;
};

struct FrozenDisplay {
  // The display's picture as PNG bytes, shared by the snip state, its page's
  // asset answer and the history without copies. With backdrops it is still
  // being coded when the freeze returns (see freeze_displays).
  core::Png png;
  std::int64_t id = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  double scale = 1.0;
  std::int64_t physicalWidth = 0;
  std::int64_t physicalHeight = 0;
  // The captured pixels as a window paints them natively (snip overlays
  // show it until their page has painted); null when not asked for.
  std::shared_ptr<const platform::Backdrop> backdrop;
  // The same pixels as RGBA rows for the overlay page to paint without
  // decoding the PNG; null when backdrops were not asked for or the memory
  // could not be shared.
  std::shared_ptr<const platform::SharedPixels> pixels;
};

using RegionImage = core::image_codec::RgbaImage;

// The number after the last "DISPLAY" when it is a non-zero signed decimal,
// else the byte sum of the name (at least 1).
std::int64_t display_id_from_device_name(std::string_view device_name);

// Effective DPI / 96, unrounded; 1.0 when the DPI is unknown (0) or the result
// is not a finite number above 0.
double scale_from_dpi(double dpi);

// Sorted stably by x, then y.
std::vector<platform::MonitorRecord> enumerate_sorted(platform::Monitors& monitors);

// The display id of each sorted record: the device-name rule, except that a
// display whose id an earlier one already holds takes the next free one.
std::vector<std::int64_t> unique_display_ids(const std::vector<platform::MonitorRecord>& sorted);

std::vector<MonitorInfo> list_monitors(platform::Monitors& monitors);
// with_backdrops: also keep each display's pixels as a window backdrop and
// as pixels a page can take (what a snip's overlays paint). The PNGs are
// made before it returns.
std::vector<FrozenDisplay> freeze_displays(platform::Monitors& monitors, platform::ScreenCapture& screen,
                                           bool with_backdrops = false);
std::optional<RegionImage> capture_region(platform::ScreenCapture& screen, std::int64_t x,
                                          std::int64_t y, std::int64_t width, std::int64_t height);

// The same on the platform's own objects; the capture connection and its
// buffers are pooled. freeze_displays keeps backdrops, and returns before
// any PNG is made: a snip's overlays need nothing else. The PNGs are coded
// from the backdrops afterwards, in the capture's buffers, on a thread of
// their own at a lower priority than the rest of the program; each
// display's png is fulfilled when its bytes are there.
std::vector<MonitorInfo> list_monitors();
std::vector<FrozenDisplay> freeze_displays();
// The pooled capture buffers give their pages back until the next freeze
// (platform::release_idle_pages).
void release_idle_capture_pages();
// The mouse pointer, physical pixels, read on the capture connection.
std::optional<platform::Position> pointer_position();

// Where a display lies, physical pixels of the virtual screen.
struct DisplayArea {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The console's snip: the displays, in list order, whose whole picture a
// capture could read now (size within the pixel budget, all of it on the
// screen), found without reading a pixel; the snip then reads only its
// cut-out. Empty without a display connection.
std::vector<DisplayArea> cli_capturable_displays();
std::vector<DisplayArea> capturable_displays(platform::Monitors& monitors, platform::ScreenCapture& screen);

std::optional<RegionImage> capture_region(std::int64_t x, std::int64_t y, std::int64_t width,
                                          std::int64_t height);

void to_json(nlohmann::ordered_json& j, const MonitorInfo& m);
void to_json(nlohmann::ordered_json& j, const FrozenDisplay& d);

}  // namespace tarvio::core::capture
