// SPDX-License-Identifier: MIT
#include "core/capture.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "velmora/logging.hpp"
#include "core/image_data.hpp"
#include "platform/idle_pages.hpp"
#include "platform/threads.hpp"

namespace tarvio::core::capture {
namespace {
constexpr std::string_view kTarget = "tarvio_app_lib::capture";
namespace log = velmora::logging;
}  // namespace

std::int64_t display_id_from_device_name(std::string_view name) {
  std::string_view tail = name;
  if (auto at = name.rfind("DISPLAY"); at != std::string_view::npos) tail = name.substr(at + 7);
  std::string_view digits = tail;
  bool plus = !digits.empty() && digits.front() == '+';
  if (plus) digits.remove_prefix(1);
  std::int64_t value = 0;
  // from_chars takes "-" itself but not "+"; "+-5" is not a number.
  if (!digits.empty() && !(plus && digits.front() == '-')) {
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    bool whole = ec == std::errc{} && end == digits.data() + digits.size();
    if (whole && value != 0) return value;
  }
  std::int64_t sum = 0;
  for (unsigned char c : name) sum += c;
  return std::max<std::int64_t>(sum, 1);
}

double scale_from_dpi(double dpi) {
  double scale = dpi / 96.0;
  return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

std::vector<platform::MonitorRecord> enumerate_sorted(platform::Monitors& monitors) {
  auto records = monitors.enumerate();
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  });
  return records;
}

std::vector<std::int64_t> unique_display_ids(const std::vector<platform::MonitorRecord>& sorted) {
  auto holds = [](std::span<const std::int64_t> ids, std::int64_t id) { return std::ranges::find(ids, id) != ids.end(); };
  std::vector<std::int64_t> by_rule;
  for (const auto& r : sorted) by_rule.push_back(display_id_from_device_name(r.device_name));
  // Byte sums collide ("DP-1-2", "DP-2-1"), and overlay labels and the pages'
  // lookups need one id per display: the first display with an id keeps it,
  // a later one takes the next id that no display holds by the rule and no
  // earlier one was given.
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < by_rule.size(); ++i) {
    std::int64_t id = by_rule[i];
    if (holds(std::span(by_rule).first(i), id)) {
      do {
        id = id == std::numeric_limits<std::int64_t>::max() ? 1 : id + 1;
      } while (holds(by_rule, id) || holds(ids, id));
    }
    ids.push_back(id);
  }
  return ids;
}

std::vector<MonitorInfo> list_monitors(platform::Monitors& monitors) {
  const auto records = enumerate_sorted(monitors);
  const auto ids = unique_display_ids(records);
  std::vector<MonitorInfo> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    out.push_back({r.x, r.y, r.width, r.height, ids[i], scale_from_dpi(r.dpi)});
  }
  return out;
}

namespace {

// Buffers kept between freezes: the pages of a 4K frame are touched once, not
// once per snip.
struct FreezeBuffers {
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> png;
};

// Capture workers are short-lived threads, so the X connection with its shared
// segment and the buffers are pooled rather than kept per thread; a context
// is used by one thread at a time.
struct CaptureContext {
  std::unique_ptr<platform::ScreenCapture> screen;
  FreezeBuffers buffers;
};

class ContextPool {
 public:
  std::unique_ptr<CaptureContext> take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        auto context = std::move(free_.back());
        free_.pop_back();
        return context;
      }
    }
    auto context = std::make_unique<CaptureContext>();
    context->screen = platform::create_screen_capture();
    return context;
  }
  void give_back(std::unique_ptr<CaptureContext> context) {
    std::lock_guard lock(mutex_);
    // Asked for while it was out (a snip that ended while its PNG was coded):
    // it goes back without its pages.
    if (release_asked_) release_pages(*context);
    if (free_.size() < 4) free_.push_back(std::move(context));
  }
  // Contexts waiting in the pool now, and one still coding a snip's PNG
  // when it comes back. The buffers' ends stay: the next capture would fault
  // them in on its way to the reveal.
  void release_idle_pages() {
    std::lock_guard lock(mutex_);
    release_asked_ = true;
    for (auto& context : free_) release_pages(*context);
  }
  // A freeze takes the pages again.
  void pages_taken() {
    std::lock_guard lock(mutex_);
    release_asked_ = false;
  }

 private:
  static void release_pages(CaptureContext& context) {
    platform::release_idle_pages(context.buffers.pixels);
    platform::release_idle_pages(context.buffers.png);
  }
  std::mutex mutex_;
  std::vector<std::unique_ptr<CaptureContext>> free_;
  bool release_asked_ = false;
};

ContextPool& context_pool() {
  static ContextPool* pool = new ContextPool;  // never destroyed: workers may outlive main
  return *pool;
}

// Borrowed buffers for the explicit-capture overloads.
thread_local FreezeBuffers spare_buffers;

// A display a picture can be made of: not empty, and within the codec's size.
bool capturable(const platform::MonitorRecord& r) {
  return r.width > 0 && r.height > 0 && core::image_codec::size_allowed(r.width, r.height);
}

// The files a snip's shared pixels go to, one per display, made on a thread
// of their own while the screens are read: the first touches of a fresh 4K
// file's memory take some 70 ms, the copy into it then 3. Without that
// thread each file is made when it is filled.
class BlankPixelFiles {
 public:
  explicit BlankPixelFiles(const std::vector<platform::MonitorRecord>& records) : blanks_(records.size()) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (const auto& r : records) {
      const bool fits = capturable(r);
      sizes.emplace_back(fits ? std::uint32_t(r.width) : 0, fits ? std::uint32_t(r.height) : 0);
    }
    auto made = platform::spawn_thread("", 0, [this, sizes] {
      for (std::size_t i = 0; i < sizes.size(); ++i)
        blanks_[i] = platform::SharedPixels::make_blank(sizes[i].first, sizes[i].second);
    });
    if (made) maker_ = std::move(*made);
  }
  BlankPixelFiles(const BlankPixelFiles&) = delete;
  BlankPixelFiles& operator=(const BlankPixelFiles&) = delete;

  std::unique_ptr<platform::SharedPixels::Blank> take(std::size_t i) {
    if (maker_.joinable()) maker_.join();
    return std::move(blanks_[i]);
  }

 private:
  std::vector<std::unique_ptr<platform::SharedPixels::Blank>> blanks_;
  platform::NamedThread maker_;  // joined by take, or when this goes
};

// What a snip's overlay paints before its page has: the native backdrop,
// and the pixels its page paints from (in the file `blanks` made for the
// display, once its screen has been read).
struct OverlayPictures {
  BlankPixelFiles* blanks = nullptr;
  std::size_t display = 0;
  std::shared_ptr<const platform::Backdrop> backdrop;
  std::shared_ptr<const platform::SharedPixels> pixels;
};

// The display's PNG out of the pooled buffers, which the next snip writes
// again.
PendingPng::Bytes code_png(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                           FreezeBuffers& buffers) {
  // Alpha is kept although every pixel is opaque: the pages expect RGBA.
  if (!core::image_codec::encode_png_into(rgba, width, height, {core::image_codec::PngColour::Rgba, 0}, buffers.png))
    return nullptr;
  return std::make_shared<const std::string>(reinterpret_cast<const char*>(buffers.png.data()), buffers.png.size());
}

// A display read off the screen; false when it could not be.
bool capture_one(platform::ScreenCapture& screen, const platform::MonitorRecord& r, FreezeBuffers& buffers) {
  if (!capturable(r)) return false;
  // A display the screen does not (yet) reach would come out black: that is
  // a failed capture, not a frozen display.
  auto captured = screen.capture(r.x, r.y, std::uint32_t(r.width), std::uint32_t(r.height),
                                 platform::ScreenCapture::OffScreen::Refuse, buffers.pixels);
  if (!captured) {
    if (captured.error().code == platform::ErrorCode::Unavailable) log::error(kTarget, "GetDC(None) failed");
    return false;
  }
  return true;
}

// The PNG of a display whose backdrop holds its pixels, coded later.
struct PngJob {
  std::shared_ptr<const platform::Backdrop> picture;
  core::Png png;
};

// with `later`, a display with a backdrop leaves its PNG to be coded from it
// afterwards; every other display's is coded now.
core::Png freeze_one(platform::ScreenCapture& screen, const platform::MonitorRecord& r, FreezeBuffers& buffers,
                     OverlayPictures* overlay, std::vector<PngJob>* later) {
  if (!capture_one(screen, r, buffers)) return nullptr;
  const auto width = std::uint32_t(r.width), height = std::uint32_t(r.height);
  if (overlay) {
    overlay->backdrop = platform::Backdrop::from_rgba(buffers.pixels.data(), width, height);
    auto blank = overlay->blanks != nullptr ? overlay->blanks->take(overlay->display) : nullptr;
    overlay->pixels = platform::SharedPixels::fill(std::move(blank), buffers.pixels.data(), width, height);
    if (later && overlay->backdrop) {
      auto png = core::PendingPng::pending();
      later->push_back({overlay->backdrop, png});
      return png;
    }
  }
  auto bytes = code_png(buffers.pixels.data(), width, height, buffers);
  return bytes ? core::PendingPng::ready(std::move(bytes)) : nullptr;
}

// The backdrop's words (0x00RRGGBB) as RGBA rows in the pooled buffer.
void backdrop_to_rgba(const platform::Backdrop& picture, std::vector<std::uint8_t>& rgba) {
  const std::size_t count = std::size_t{picture.width()} * picture.height();
  rgba.resize(count * 4);
  const std::uint32_t* from = picture.pixels();
  std::uint8_t* to = rgba.data();
  for (std::size_t i = 0; i < count; ++i, to += 4) {
    const std::uint32_t word = from[i];
    to[0] = std::uint8_t(word >> 16), to[1] = std::uint8_t(word >> 8), to[2] = std::uint8_t(word), to[3] = 255;
  }
}

// Codes each job's PNG in the context's buffers, the ones its capture used.
void code_all(const std::vector<PngJob>& jobs, FreezeBuffers& buffers) {
  for (const auto& job : jobs) {
    const auto started = std::chrono::steady_clock::now();
    backdrop_to_rgba(*job.picture, buffers.pixels);
    auto bytes = code_png(buffers.pixels.data(), job.picture->width(), job.picture->height(), buffers);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (bytes) {
      log::info(kTarget, "frozen png coded", {{"bytes", bytes->size()}, {"codeMs", ms.count()}});
    } else {
      log::error(kTarget, "frozen png coding failed", {{"width", job.picture->width()}, {"height", job.picture->height()}});
    }
    job.png->fulfil(std::move(bytes));
  }
}

std::vector<FrozenDisplay> freeze_with(platform::Monitors& monitors, platform::ScreenCapture& screen,
                                       FreezeBuffers& buffers, bool with_backdrops, std::vector<PngJob>* later) {
  auto records = enumerate_sorted(monitors);
  std::vector<FrozenDisplay> out;
  if (records.empty()) {
    log::error(kTarget, "freeze_displays: no monitor enumerated");
    return out;
  }
  // Ids come from the whole list, so a display keeps the id list_monitors
  // gives it even when an earlier one fails to capture.
  const auto ids = unique_display_ids(records);
  std::optional<BlankPixelFiles> blanks;
  if (with_backdrops) blanks.emplace(records);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    OverlayPictures overlay{blanks ? &*blanks : nullptr, i, nullptr, nullptr};
    auto png = freeze_one(screen, r, buffers, with_backdrops ? &overlay : nullptr, later);
    if (!png) {
      log::error(kTarget, "freeze_displays: capture failed for display", {{"device", r.device_name}});
      continue;
    }
    out.push_back({std::move(png), ids[i], r.x, r.y, r.width, r.height, scale_from_dpi(r.dpi), r.width,
                   r.height, std::move(overlay.backdrop), std::move(overlay.pixels)});
  }
  return out;
}

}  // namespace

std::vector<FrozenDisplay> freeze_displays(platform::Monitors& monitors, platform::ScreenCapture& screen,
                                           bool with_backdrops) {
  return freeze_with(monitors, screen, spare_buffers, with_backdrops, nullptr);
}

std::optional<RegionImage> capture_region(platform::ScreenCapture& screen, std::int64_t x, std::int64_t y,
                                          std::int64_t width, std::int64_t height) {
  if (width < 1 || width > 16384 || height < 1 || height > 16384) {
    log::warn(kTarget, "capture_region: bounds out of range", {{"x", x}, {"y", y}, {"w", width}, {"h", height}});
    return std::nullopt;
  }
  RegionImage image;
  image.width = std::uint32_t(width);
  image.height = std::uint32_t(height);
  auto captured =
      screen.capture(x, y, image.width, image.height, platform::ScreenCapture::OffScreen::Black, image.rgba);
  if (!captured) {
    if (captured.error().code == platform::ErrorCode::Unavailable)
      log::error(kTarget, "capture_region: GetDC(None) failed");
    return std::nullopt;
  }
  if (image.rgba.size() != std::size_t(width) * std::size_t(height) * 4) return std::nullopt;
  return image;
}

std::vector<MonitorInfo> list_monitors() {
  auto monitors = platform::create_monitors();
  return list_monitors(*monitors);
}

namespace {

void give_back(std::shared_ptr<CaptureContext> context) {
  // The last holder: its own unique owner now.
  context_pool().give_back(std::make_unique<CaptureContext>(std::move(*context)));
}

// The snip's reveal needs only the backdrops and pixels: its PNGs are coded
// on a thread of its own, below the priority of everything the user waits
// for, on whatever cores that leaves, in the capture's own buffers, which go
// back to the pool when it is done.
void code_later(std::shared_ptr<CaptureContext> context, std::vector<PngJob> jobs) {
  auto code = [context, jobs] {
    code_all(jobs, context->buffers);
    give_back(context);
  };
  auto thread = platform::spawn_thread("png-coder", 0, [code] {
    platform::lower_this_thread_priority();
    code();
  });
  if (!thread) {
    code();
    return;
  }
  // It ends once every PNG is made and holds all it uses; whoever needs a
  // PNG waits on its PendingPng, never on the thread.
  thread->detach();
}

}  // namespace

std::vector<FrozenDisplay> freeze_displays() {
  auto monitors = platform::create_monitors();
  std::shared_ptr<CaptureContext> context = context_pool().take();
  context_pool().pages_taken();
  std::vector<PngJob> later;
  auto frozen = freeze_with(*monitors, *context->screen, context->buffers, true, &later);
  if (later.empty()) {
    give_back(std::move(context));
  } else {
    code_later(std::move(context), std::move(later));
  }
  return frozen;
}

void release_idle_capture_pages() { context_pool().release_idle_pages(); }

std::vector<DisplayArea> capturable_displays(platform::Monitors& monitors, platform::ScreenCapture& screen) {
  std::vector<DisplayArea> out;
  for (const auto& r : enumerate_sorted(monitors)) {
    if (!capturable(r)) continue;
    auto whole = screen.lies_on_screen(r.x, r.y, std::uint32_t(r.width), std::uint32_t(r.height));
    if (whole && *whole) out.push_back({r.x, r.y, r.width, r.height});
  }
  return out;
}

std::vector<DisplayArea> cli_capturable_displays() {
  auto monitors = platform::create_monitors();
  auto screen = platform::create_screen_capture();
  return capturable_displays(*monitors, *screen);
}

std::optional<platform::Position> pointer_position() {
  auto context = context_pool().take();
  auto position = context->screen->pointer_position();
  context_pool().give_back(std::move(context));
  if (!position) return std::nullopt;
  return *position;
}

std::optional<RegionImage> capture_region(std::int64_t x, std::int64_t y, std::int64_t width,
                                          std::int64_t height) {
  auto context = context_pool().take();
  auto region = capture_region(*context->screen, x, y, width, height);
  context_pool().give_back(std::move(context));
  return region;
}

void to_json(nlohmann::ordered_json& j, const MonitorInfo& m) {
  j = nlohmann::ordered_json{{"x", m.x}, {"y", m.y}, {"width", m.width},
                             {"height", m.height}, {"id", m.id}, {"scale", m.scale}};
}

void to_json(nlohmann::ordered_json& j, const FrozenDisplay& d) {
  const auto png = d.png ? d.png->wait() : nullptr;
  j = nlohmann::ordered_json{{"pngDataUrl", png ? core::image_data::png_data_url(*png) : std::string()}, {"id", d.id}, {"x", d.x}, {"y", d.y},
                             {"width", d.width}, {"height", d.height}, {"scale", d.scale},
                             {"physicalWidth", d.physicalWidth}, {"physicalHeight", d.physicalHeight}};
}

}  // namespace tarvio::core::capture
