// SPDX-License-Identifier: MIT
#pragma once
// The "pin" action: the clipboard (an image, a path to an image file, a
// colour value, any other text) or else the most recently closed pin becomes
// the one live pin, placed over the region it was copied from or at the
// cursor. Log target "tarvio_app_lib::pin_host".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/image_codec.hpp"
#include "pin/pin_host.hpp"

namespace tarvio::pin::host {

using core::image_codec::RgbaImage;

// What a pin request found on the clipboard.
struct PinSource {
  SharedText dataUrl;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<std::string> text;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// "#rrggbb", or "rgb(r, g, b)" with three unsigned decimals up to 255
// (a leading "+" allowed, blanks around each). Anything else: none.
std::optional<Rgb> parse_colour(std::string_view text);

// Unicode white space trimmed at both ends.
std::string_view trim_unicode(std::string_view text);
// The first `count` characters (Unicode scalar values).
std::string first_characters(std::string_view text, std::size_t count);

// An RGBA PNG as "data:image/png;base64,…", or the encoder's error.
std::expected<std::string, std::string> rgba_to_png_data_url(const RgbaImage& image);

// The clipboard image as RGBA; none without the application handle, an
// image or a decodable one.
std::optional<RgbaImage> read_clipboard_rgba(const PinPorts& ports);

// The clipboard in the fixed order; none when it yields nothing. Blocking
// (clipboard reads wait for the owner, files are decoded): a worker thread.
std::optional<PinSource> resolve_pin_source(const PinPorts& ports);

struct PinPlacement {
  Rect bounds;
  std::string_view kind;  // "capture" or "cursor"
  double scale = 1;
};

// Host-logical pixels are physical pixels divided by the first display's
// scale, as the host area is; at scale 1 with the first display at the
// origin both are the same.
PinPlacement place_pin(std::int64_t width, std::int64_t height, const std::optional<LastCapture>& capture,
                       const std::vector<core::capture::MonitorInfo>& monitors, platform::Position cursor);

// E2E_PIN_CURSOR: exactly two signed integers separated by ",".
std::optional<platform::Position> parse_cursor_override(std::string_view text);

// The action: resolves the clipboard on the blocking pool, then finishes on
// the main thread (store, window, closing the others, push). Any thread.
void start_pin(const PinStateHolder& holder, platform::App& app);

// The main-thread half of start_pin with the source already resolved.
void finish_start_pin(const PinStateHolder& holder, platform::App& app, std::optional<PinSource> source);

}  // namespace tarvio::pin::host
