// SPDX-License-Identifier: MIT
#include "pin/pin_start.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/e2e_report.hpp"
#include "core/image_data.hpp"
#include "core/image_file.hpp"
#include "platform/env.hpp"
#include "platform/main_thread.hpp"
#include "platform/utf8.hpp"
#include "pin/pin_push.hpp"
#include "pin/pin_window.hpp"
#include "velmora/logging.hpp"

namespace tarvio::pin::host {
namespace {

// Turns the clipboard, or failing that a closed pin, into the new pin record and puts it in the
// shared store. start_pin resolves the source on a worker thread and hands it to finish_start_pin
// on the main thread, which picks a place, makes sure the host window exists, stores the record
// and closes the other pins. The parsing and placement helpers work only on their arguments, while
// the clipboard, monitors, settings and last capture are reached through PinPorts. The store is
// touched only under its mutex, which is released before the closing and pushing calls.
constexpr std::string_view kTarget = "tarvio_app_lib::pin_host";
// Size in pixels of the plain image that stands for a copied colour.
constexpr std::int64_t kSwatchWidth = 320, kSwatchHeight = 180;
// Size of the white card for text; the text itself travels beside the image in PinSource and is
// not drawn into it.
constexpr std::int64_t kCardWidth = 480, kCardHeight = 160;
// Counted in Unicode characters, not bytes, because first_characters does the cutting.
constexpr std::size_t kCardTextLength = 400;

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The length of the last character of text (valid UTF-8).
std::size_t last_char_length(std::string_view text) {
  // Steps back over UTF-8 continuation bytes (10xxxxxx) until a lead byte is reached. The text
  // must not be empty, since a length of 1 is assumed from the start.
  std::size_t length = 1;
  while (length < text.size() && (static_cast<unsigned char>(text[text.size() - length]) & 0xc0) == 0x80) ++length;
  return length;
}

std::optional<Rgb> parse_hex_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint8_t channels[3];
  for (int i = 0; i < 3; ++i) {
    const char* begin = text.data() + 1 + i * 2;
    // Both digits are checked first because from_chars stops quietly at the first bad character:
    // "1g" would otherwise pass as 1. "#ff8000" gives 255, 128, 0.
    if (!std::isxdigit(static_cast<unsigned char>(begin[0])) || !std::isxdigit(static_cast<unsigned char>(begin[1]))) {
      return std::nullopt;
    }
    std::from_chars(begin, begin + 2, channels[i], 16);
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

// Blanks go first and then one plus sign, so " +7 " is 7 while "+ 7" fails. Leading zeros are
// accepted.
std::optional<std::uint8_t> parse_channel(std::string_view part) {
  part = trim_unicode(part);
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // A digit string too long for 64 bits is reported through error, so it is refused like 256 and
  // does not wrap into range.
  if (error != std::errc() || end != part.data() + part.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::optional<Rgb> parse_function_colour(std::string_view text) {
  if (text.size() < 5 || !text.starts_with("rgb(") || !text.ends_with(')')) return std::nullopt;
  std::string_view inner = text.substr(4, text.size() - 5);
  std::vector<std::uint8_t> channels;
  for (;;) {
    const auto comma = inner.find(',');
    // Without a comma left, find returns npos and substr takes the whole rest, which makes this
    // the last channel. An empty part fails, so "rgb(1,2,3,)" is no colour.
    auto channel = parse_channel(inner.substr(0, comma));
    if (!channel) return std::nullopt;
    channels.push_back(*channel);
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  if (channels.size() != 3) return std::nullopt;
  return Rgb{channels[0], channels[1], channels[2]};
}

// Fills an opaque image, four bytes per pixel; the 320 by 180 swatch takes 230400 bytes.
RgbaImage solid_image(std::int64_t width, std::int64_t height, Rgb colour) {
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.resize(static_cast<std::size_t>(width * height * 4));
  for (std::size_t at = 0; at < image.rgba.size(); at += 4) {
    image.rgba[at] = colour.r;
    image.rgba[at + 1] = colour.g;
    image.rgba[at + 2] = colour.b;
    image.rgba[at + 3] = 255;
  }
  return image;
}

// The pin's size is the image's own pixel size, which place_pin later compares with the last
// capture. A failed encoding gives none and drops the encoder's message.
std::optional<PinSource> image_source(const RgbaImage& image, std::optional<std::string> text = std::nullopt) {
  auto url = rgba_to_png_data_url(image);
  if (!url) return std::nullopt;
  return PinSource{SharedText(std::move(*url)), image.width, image.height, std::move(text)};
}

// Tries the text as a file path, then as a colour, then falls back to the card. A file that cannot
// be read or encoded as an image is no error: its path goes on to the next steps and may end up as
// card text.
std::optional<PinSource> text_source(std::string_view trimmed) {
  if (auto image = core::image_file::read_image_file(std::filesystem::path(std::string(trimmed)))) {
    if (auto source = image_source(*image)) return source;
  }
  if (auto colour = parse_colour(trimmed)) return image_source(solid_image(kSwatchWidth, kSwatchHeight, *colour));
  return image_source(solid_image(kCardWidth, kCardHeight, {255, 255, 255}),
                      first_characters(trimmed, kCardTextLength));
}

// Test hooks, only in test mode: an emptied clipboard, or a text put on it.
void run_test_hooks(const PinPorts& ports) {
  if (!platform::e2e_test_mode()) return;
  const bool empty = platform::env_switch_on("E2E_EMPTY_CLIPBOARD");
  const auto text = platform::env_value("E2E_PIN_TEXT");
  // Returns before the clipboard is touched when neither hook asks for anything or there is no
  // application handle.
  if ((!empty && (!text || text->empty())) || ports.app_handle == nullptr || ports.app_handle() == nullptr) return;
  auto clipboard = ports.clipboard();
  // Clearing comes before writing, so with both hooks set the text is what remains.
  if (empty) (void)clipboard->clear();
  if (text && !text->empty()) (void)clipboard->write_text(*text);
}

// A monitor as the cursor placement sees it: the origin is divided by the first display's scale,
// the size by the monitor's own. With a first scale of 1, a monitor at x 1920, 3840 wide at scale
// 2, becomes x 1920, width 1920.
struct DisplayBox {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  double scale = 1;
};

// Keeps every later division valid: zero, negative and NaN scales all fail the comparison and
// become 1.
double usable_scale(double scale) { return scale > 0 ? scale : 1.0; }

DisplayBox logical_display(const core::capture::MonitorInfo& m, double first_scale) {
  const double s = usable_scale(m.scale);
  return {round_i64(m.x / first_scale), round_i64(m.y / first_scale), round_i64(m.width / s), round_i64(m.height / s), s};
}

// Distance from v to the range along one axis, 0 inside it and on both ends. For 0 to 100, -5
// gives 5 and 130 gives 30.
std::int64_t outside_by(std::int64_t v, std::int64_t low, std::int64_t high) {
  if (v < low) return low - v;
  if (v > high) return v - high;
  return 0;
}

// Places the pin over the region it was captured from. The source carries no link to the capture,
// so an exact match of the pixel size decides; a display that is gone or another size gives none,
// and place_pin uses the cursor instead.
std::optional<PinPlacement> capture_placement(std::int64_t width, std::int64_t height,
                                              const std::optional<LastCapture>& capture,
                                              const std::vector<core::capture::MonitorInfo>& monitors,
                                              double first_scale) {
  if (!capture) return std::nullopt;
  auto display = std::find_if(monitors.begin(), monitors.end(), [&](const auto& m) { return m.id == capture->displayId; });
  if (display == monitors.end() || capture->rect.width != width || capture->rect.height != height) return std::nullopt;
  const double s = usable_scale(display->scale);
  // The rect is relative to its display. For a 400 by 200 capture at 100, 50 on a display at x
  // 1920, y 0 with scale 2, and a first scale of 1, the pin is 200 by 100 at 2020, 50, unless
  // kMinPinSide is larger.
  const std::int64_t w = std::max(round_i64(capture->rect.width / s), kMinPinSide);
  const std::int64_t h = std::max(round_i64(capture->rect.height / s), kMinPinSide);
  const std::int64_t x = round_i64((display->x + capture->rect.x) / first_scale);
  const std::int64_t y = round_i64((display->y + capture->rect.y) / first_scale);
  return PinPlacement{{x, y, w, h}, "capture", s};
}

// An override that does not parse is passed over for the real cursor, and a failed cursor query
// gives the origin, so placement has a position in each case.
platform::Position cursor_for_placement(platform::App& app) {
  if (platform::e2e_test_mode()) {
    if (auto text = platform::env_value("E2E_PIN_CURSOR")) {
      if (auto cursor = parse_cursor_override(*text)) return *cursor;
    }
  }
  return app.cursor_position().value_or(platform::Position{0, 0});
}

// Fields not set here keep PinRecord's defaults. The transform origin is the centre of the placed
// bounds, not of the source image: bounds of 480 by 160 give 240, 80.
PinRecord new_record(std::string id, const PinSource& source, const PinPlacement& placement, std::string language,
                     std::int64_t z) {
  PinRecord pin;
  pin.id = std::move(id);
  pin.dataUrl = source.dataUrl;
  pin.width = source.width;
  pin.height = source.height;
  pin.text = source.text;
  pin.language = std::move(language);
  pin.bounds = placement.bounds;
  pin.zIndex = z;
  pin.transformOrigin = {static_cast<double>(placement.bounds.width) / 2, static_cast<double>(placement.bounds.height) / 2};
  return pin;
}

nlohmann::json rect_json(const Rect& r) {
  return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

}  // namespace

std::optional<Rgb> parse_colour(std::string_view text) {
  if (auto hex = parse_hex_colour(text)) return hex;
  return parse_function_colour(text);
}

// Returns a view into the caller's buffer, so that buffer must outlive the result.
std::string_view trim_unicode(std::string_view text) {
  while (!text.empty()) {
    const auto c = platform::decode_utf8(text);
    // A decoded length of 0 must end the loop, or it would never advance.
    if (c.length == 0 || !is_unicode_space(c.scalar)) break;
    text.remove_prefix(c.length);
  }
  while (!text.empty()) {
    const std::size_t length = last_char_length(text);
    const auto c = platform::decode_utf8(text.substr(text.size() - length));
    // The tail is cut only when the decoder agrees with the length found by stepping back, so
    // malformed bytes at the end stay in place.
    if (c.length != length || !is_unicode_space(c.scalar)) break;
    text.remove_suffix(length);
  }
  return text;
}

// The lossy copy comes first so that the cut is counted on valid UTF-8 and lands between
// characters. Two characters of "héllo" take three bytes; a count past the end returns the whole
// text.
std::string first_characters(std::string_view text, std::size_t count) {
  const std::string valid = platform::utf8_lossy(text);
  std::string_view rest = valid;
  std::size_t taken = 0;
  for (std::size_t n = 0; n < count && taken < rest.size(); ++n) taken += platform::decode_utf8(rest.substr(taken)).length;
  return std::string(rest.substr(0, taken));
}

// The encoder gets a bare pointer and the dimensions, so image.rgba must already hold width ×
// height × 4 bytes.
std::expected<std::string, std::string> rgba_to_png_data_url(const RgbaImage& image) {
  std::vector<std::uint8_t> png;
  auto encoded = core::image_codec::encode_png_into(image.rgba.data(), image.width, image.height,
                                                    {core::image_codec::PngColour::Rgba, 0}, png);
  if (!encoded) return std::unexpected(encoded.error().message);
  return core::image_data::png_data_url(png);
}

std::optional<RgbaImage> read_clipboard_rgba(const PinPorts& ports) {
  if (!ports.app_handle || ports.app_handle() == nullptr || !ports.clipboard) return std::nullopt;
  auto png = ports.clipboard()->read_png();
  if (!png || !*png) return std::nullopt;
  auto image = core::image_codec::decode_png((*png)->data(), (*png)->size());
  // Widening to size_t before multiplying keeps the byte count from being computed in 32 bits. A
  // buffer shorter than its dimensions claim is refused here, before the encoder reads it.
  if (!image || image->rgba.size() < std::size_t{image->width} * image->height * 4) return std::nullopt;
  if (image->rgba.empty() && image->width > 0 && image->height > 0) return std::nullopt;
  return std::move(*image);
}

std::optional<PinSource> resolve_pin_source(const PinPorts& ports) {
  run_test_hooks(ports);
  // An image on the clipboard settles the result: if its encoding fails, the answer is none and
  // the text is not tried.
  if (auto image = read_clipboard_rgba(ports)) return image_source(*image);
  if (!ports.app_handle || ports.app_handle() == nullptr || !ports.clipboard) return std::nullopt;
  auto text = ports.clipboard()->read_text();
  if (!text || !*text) return std::nullopt;
  // The view points into text, which stays alive until text_source has returned.
  const auto trimmed = trim_unicode(**text);
  if (trimmed.empty()) return std::nullopt;
  return text_source(trimmed);
}

std::optional<platform::Position> parse_cursor_override(std::string_view text) {
  std::vector<std::int64_t> numbers;
  for (;;) {
    const auto comma = text.find(',');
    auto part = trim_unicode(text.substr(0, comma));
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Parts that are not whole integers are left out and only the count of the rest is tested, so
    // "10,x,20" gives 10, 20. from_chars takes a minus sign but no plus.
    if (!part.empty() && error == std::errc() && end == part.data() + part.size()) numbers.push_back(value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (numbers.size() != 2) return std::nullopt;
  // Values beyond the range of int are pinned to its nearest end instead of wrapping in the cast.
  const auto clamp_int = [](std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  };
  return platform::Position{clamp_int(numbers[0]), clamp_int(numbers[1])};
}

// Sizes come in as source pixels and leave as logical ones. The capture match is tried first;
// otherwise the pin goes to the display nearest the cursor.
PinPlacement place_pin(std::int64_t width, std::int64_t height, const std::optional<LastCapture>& capture,
                       const std::vector<core::capture::MonitorInfo>& monitors, platform::Position cursor) {
  const double first_scale = monitors.empty() ? 1.0 : usable_scale(monitors.front().scale);
  PinPlacement placement;
  if (auto captured = capture_placement(width, height, capture, monitors, first_scale)) {
    placement = *captured;
  } else {
    const std::int64_t cx = round_i64(cursor.x / first_scale);
    const std::int64_t cy = round_i64(cursor.y / first_scale);
    DisplayBox display;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const auto& m : monitors) {
      const auto box = logical_display(m, first_scale);
      const std::int64_t distance =
          outside_by(cx, box.x, box.x + box.width) + outside_by(cy, box.y, box.y + box.height);
      // The strict comparison lets the earlier monitor win a tie, such as a cursor on the edge
      // shared by two displays.
      if (distance < best) {
        best = distance;
        display = box;
      }
    }
    // Width and height are limited separately, so a pin larger than the display is cut to its size
    // without keeping the proportions.
    const std::int64_t w = std::min(std::max(round_i64(width / display.scale), kMinPinSide), display.width);
    const std::int64_t h = std::min(std::max(round_i64(height / display.scale), kMinPinSide), display.height);
    // Shifts the pin back so it ends inside the display. On 1920 by 1080 at the origin, a 480 by
    // 160 pin with the cursor at 1800, 1000 lands at 1440, 920, given a kMinPinSide of at most
    // 160.
    const std::int64_t x = std::clamp(cx, display.x, std::max(display.x, display.x + display.width - w));
    const std::int64_t y = std::clamp(cy, display.y, std::max(display.y, display.y + display.height - h));
    placement = {{x, y, w, h}, "cursor", display.scale};
  }
  // Needed when there are no monitors: the display box is then 0 by 0, which cuts the size to 0,
  // and this raises it to the minimum at position 0, 0.
  placement.bounds.width = std::max(placement.bounds.width, kMinPinSide);
  placement.bounds.height = std::max(placement.bounds.height, kMinPinSide);
  return placement;
}

// Returns at once. The tasks hold their own copy of the holder but only a reference to app, so app
// must outlive both.
void start_pin(const PinStateHolder& holder, platform::App& app) {
  velmora::logging::info(kTarget, "pin start requested");
  // Clipboard reads wait for the owner and a pasted screenshot is encoded
  // here: neither may hold the main loop or the store lock.
  app.blocking_pool().submit([holder, &app] {
    auto source = resolve_pin_source(*holder.ports);
    platform::post_to_main([holder, &app, source = std::move(source)]() mutable {
      finish_start_pin(holder, app, std::move(source));
    });
  });
}

void finish_start_pin(const PinStateHolder& holder, platform::App& app, std::optional<PinSource> source) {
  std::vector<std::string> others;
  PinRecord pin;
  PinPlacement placement;
  bool had_window = false;
  {
    // Held from the choice of source to the insertion, so the closed pin read as front is still
    // the front when it is erased.
    std::lock_guard lock(holder.store->mutex);
    auto& store = holder.store->value;
    velmora::logging::info(kTarget, "pin source resolved",
                           {{"has_source", source.has_value()}, {"last_closed", store.closed_pins.size()}});
    if (!source && store.closed_pins.empty()) {
      core::e2e_report::append({{"event", "pin-requested"}, {"hasImage", false}, {"width", 0}, {"height", 0}});
      return;
    }
    // The number is used up even if the window cannot be built, so ids may have gaps but do not
    // repeat.
    const std::string id = fmt::format("pin-{}", ++store.pin_seq);
    const bool restore = !source;
    if (restore) {
      const auto& last = store.closed_pins.front();
      // Copied, not moved, because the closed entry must stay whole if the window fails. Only
      // image, size and text carry over; id, place, language and z order are new.
      source = PinSource{last.dataUrl, last.width, last.height, last.text};
    }
    const auto& ports = *holder.ports;
    const auto monitors = ports.monitors ? ports.monitors() : std::vector<core::capture::MonitorInfo>{};
    const auto capture = ports.last_capture ? ports.last_capture() : std::nullopt;
    placement = place_pin(source->width, source->height, capture, monitors, cursor_for_placement(app));
    // Read before ensure_host_window, which sets host_label and would make a new window look like
    // an old one.
    had_window = store.host_label.has_value();
    if (!had_window && !ensure_host_window(holder, app, store)) return;
    // Taken only now that the window exists: a failed build keeps it.
    if (restore) store.closed_pins.erase(store.closed_pins.begin());
    const std::string language = ports.settings ? ports.settings().language : std::string("en");
    pin = new_record(id, *source, placement, language, store.next_z++);
    // The new pin is stored before the others are closed: close_pin destroys the host window once
    // no pin remains, and this one keeps the count above zero.
    store.pins.insert_or_assign(id, pin);
    velmora::logging::info(kTarget, "pin added to store", {{"new_pin", id}, {"others", store.pins.size() - 1}});
    for (const auto& other : pins_by_z(store.pins)) {
      if (other.id != id) others.push_back(other.id);
    }
  }
  // Runs after the lock is released because close_pin takes it itself. Passing false lets each go
  // to the front of closed_pins if restorePinCount allows; the ids run bottom first, so the
  // topmost ends up first in line for restoring.
  for (const auto& id : others) close_pin(holder, app, id, false);
  core::e2e_report::append({{"event", "pin-created"},
                            {"id", pin.id},
                            {"width", pin.width},
                            {"height", pin.height},
                            {"sharedHost", true},
                            {"placement", placement.kind},
                            {"scale", placement.scale},
                            {"bounds", rect_json(placement.bounds)}});
  // close_pin pushes only when there was a pin to close, so this push is what shows a pin that had
  // no predecessor.
  push_host_snapshot(holder, app);
  // A new window takes the focus when its page has loaded; one that shows
  // already takes it now, for the new pin.
  if (had_window) focus_shown_host_window(holder, app);
}

}  // namespace tarvio::pin::host
