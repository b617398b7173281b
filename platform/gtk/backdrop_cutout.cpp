// SPDX-License-Identifier: MIT
#include "platform/gtk/backdrop_cutout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <gdk/gdk.h>
#include <nlohmann/json.hpp>

namespace platform::gtk {
namespace {

constexpr const char* kCutoutKey = "tarvio-backdrop-cutout";
// A page frame that never comes (the page painted nothing after all) does
// not hold a cut-out back longer than this.
constexpr guint kDeadlineMs = 150;
// Nor one that shows more of the page, which a machine with every core busy
// can take a long while to paint: rather a moment of old pixels than a page
// whose new panels never show.
constexpr guint kAwaitedDeadlineMs = 2000;
// A "ready" waits no longer than this for the window's backdrop: the page
// paints its first frame once it is answered.
constexpr guint kReadyWaitMs = 500;
// With nothing waiting, what the page repaints is kept only for a message
// that comes after its frame: the latest changes, not a page's worth of
// strokes.
constexpr int kMostKeptRectangles = 32;

std::optional<int> whole(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  if (!std::isfinite(d) || std::abs(d) > 1e7) return std::nullopt;
  return static_cast<int>(std::lround(d));
}

std::optional<CutoutBox> box_of(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto x = whole(value.value("x", nlohmann::json()));
  auto y = whole(value.value("y", nlohmann::json()));
  auto width = whole(value.value("width", nlohmann::json()));
  auto height = whole(value.value("height", nlohmann::json()));
  if (!x || !y || !width || !height || *width < 0 || *height < 0) return std::nullopt;
  return CutoutBox{*x, *y, *width, *height};
}

std::optional<std::uint32_t> rgb_of(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto text = value.get<std::string>();
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  char* end = nullptr;
  const unsigned long rgb = std::strtoul(text.c_str() + 1, &end, 16);
  if (end != text.c_str() + 7) return std::nullopt;
  return static_cast<std::uint32_t>(rgb);
}

std::optional<Cutout> cutout_of(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  Cutout cutout;
  const auto hole = value.value("hole", nlohmann::json());
  if (!hole.is_null()) {
    cutout.hole = box_of(hole);
    if (!cutout.hole) return std::nullopt;
  }
  const auto frame_width = whole(value.value("frameWidth", nlohmann::json()));
  const auto rgb = rgb_of(value.value("frameColor", nlohmann::json()));
  if (!frame_width || *frame_width < 1 || !rgb) return std::nullopt;
  cutout.frame_width = *frame_width;
  cutout.frame_rgb = *rgb;
  const auto keep_out = value.value("keepOut", nlohmann::json::array());
  if (!keep_out.is_array()) return std::nullopt;
  for (const auto& item : keep_out) {
    auto box = box_of(item);
    if (!box) return std::nullopt;
    cutout.keep_out.push_back(*box);
  }
  return cutout;
}

cairo_rectangle_int_t rect_of(const CutoutBox& b) { return {b.x, b.y, b.width, b.height}; }

// The hole less its frame.
std::optional<CutoutBox> inside_frame(const CutoutBox& hole, int frame) {
  const int width = hole.width - 2 * frame;
  const int height = hole.height - 2 * frame;
  if (width <= 0 || height <= 0) return std::nullopt;
  return CutoutBox{hole.x + frame, hole.y + frame, width, height};
}

cairo_region_t* region_of(const std::optional<CutoutBox>& box) {
  if (!box) return cairo_region_create();
  const auto r = rect_of(*box);
  return cairo_region_create_rectangle(&r);
}

// The draw's clip in device pixels (whole pixels it touches).
cairo_region_t* clip_region(cairo_t* cr, double scale) {
  cairo_region_t* region = cairo_region_create();
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  if (list->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < list->num_rectangles; ++i) {
      const cairo_rectangle_t& r = list->rectangles[i];
      const int x = static_cast<int>(std::floor(r.x * scale)), y = static_cast<int>(std::floor(r.y * scale));
      const cairo_rectangle_int_t device{x, y, static_cast<int>(std::ceil((r.x + r.width) * scale)) - x,
                                         static_cast<int>(std::ceil((r.y + r.height) * scale)) - y};
      cairo_region_union_rectangle(region, &device);
    }
  } else {
    // A clip that is no list of rectangles: its extents.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    const int x = static_cast<int>(std::floor(x1 * scale)), y = static_cast<int>(std::floor(y1 * scale));
    const cairo_rectangle_int_t device{x, y, static_cast<int>(std::ceil(x2 * scale)) - x,
                                       static_cast<int>(std::ceil(y2 * scale)) - y};
    cairo_region_union_rectangle(region, &device);
  }
  cairo_rectangle_list_destroy(list);
  return region;
}

// The draw's target as an X drawable, with where device pixel (0, 0) of the
// window lies in it; nullopt for a target that is not one.
struct ServerTarget {
  Display* display;
  Drawable drawable;
  Visual* visual;
  int x, y;
};
std::optional<ServerTarget> server_target(cairo_t* cr) {
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_XLIB) return std::nullopt;
  double dx = 0, dy = 0;
  cairo_surface_get_device_offset(target, &dx, &dy);
  return ServerTarget{cairo_xlib_surface_get_display(target), cairo_xlib_surface_get_drawable(target),
                      cairo_xlib_surface_get_visual(target), static_cast<int>(std::lround(dx)),
                      static_cast<int>(std::lround(dy))};
}

std::vector<cairo_rectangle_int_t> rectangles_of(const cairo_region_t* region) {
  std::vector<cairo_rectangle_int_t> out(static_cast<std::size_t>(cairo_region_num_rectangles(region)));
  for (std::size_t i = 0; i < out.size(); ++i) cairo_region_get_rectangle(region, static_cast<int>(i), &out[i]);
  return out;
}

// The draw's own pixels are in the X server, and so are the backdrop's: the
// region goes over in core requests, one copy or fill a rectangle. Through
// cairo, a clip of many rectangles made it read the whole target back and
// put it up again (at 4K, 300 ms a draw that covers the window). A target
// that is not an X drawable takes cairo's road. The context is in device
// pixels.
void copy_region(cairo_t* cr, cairo_surface_t* from, const cairo_region_t* region) {
  if (cairo_region_is_empty(region)) return;
  if (auto target = server_target(cr)) {
    cairo_surface_flush(cairo_get_target(cr));
    GC gc = XCreateGC(target->display, target->drawable, 0, nullptr);
    for (const auto& r : rectangles_of(region)) {
      XCopyArea(target->display, cairo_xlib_surface_get_drawable(from), target->drawable, gc, r.x, r.y,
                static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), r.x + target->x, r.y + target->y);
    }
    XFreeGC(target->display, gc);
    cairo_surface_mark_dirty(cairo_get_target(cr));
    return;
  }
  cairo_set_source_surface(cr, from, 0, 0);
  for (const auto& r : rectangles_of(region)) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_fill(cr);
}

// The pixel value of an 0xRRGGBB colour in a true-colour visual.
unsigned long pixel_of(const Visual* visual, std::uint32_t rgb) {
  const auto channel = [](unsigned long mask, std::uint32_t value) {
    if (mask == 0) return 0UL;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    const unsigned long top = mask >> shift;
    return ((static_cast<unsigned long>(value) * top + 127) / 255) << shift;
  };
  return channel(visual->red_mask, (rgb >> 16) & 0xff) | channel(visual->green_mask, (rgb >> 8) & 0xff) |
         channel(visual->blue_mask, rgb & 0xff);
}

void fill_region(cairo_t* cr, const cairo_region_t* region, std::uint32_t rgb) {
  if (cairo_region_is_empty(region)) return;
  if (auto target = server_target(cr)) {
    cairo_surface_flush(cairo_get_target(cr));
    GC gc = XCreateGC(target->display, target->drawable, 0, nullptr);
    XSetForeground(target->display, gc, pixel_of(target->visual, rgb));
    std::vector<XRectangle> rects;
    for (const auto& r : rectangles_of(region)) {
      rects.push_back({static_cast<short>(r.x + target->x), static_cast<short>(r.y + target->y),
                       static_cast<unsigned short>(r.width), static_cast<unsigned short>(r.height)});
    }
    XFillRectangles(target->display, target->drawable, gc, rects.data(), static_cast<int>(rects.size()));
    XFreeGC(target->display, gc);
    cairo_surface_mark_dirty(cairo_get_target(cr));
    return;
  }
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
  for (const auto& r : rectangles_of(region)) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_fill(cr);
}

void add_frame(cairo_region_t* into, const Cutout& c) {
  if (!c.hole) return;
  cairo_region_t* frame = region_of(c.hole);
  cairo_region_t* inner = region_of(inside_frame(*c.hole, c.frame_width));
  cairo_region_subtract(frame, inner);
  cairo_region_union(into, frame);
  cairo_region_destroy(inner);
  cairo_region_destroy(frame);
}

cairo_region_t* keep_out_region(const Cutout& c) {
  cairo_region_t* region = cairo_region_create();
  for (const auto& box : c.keep_out) {
    const auto r = rect_of(box);
    cairo_region_union_rectangle(region, &r);
  }
  return region;
}

// A region in pixels `factor` times as large (device pixels to the window's
// logical ones and back), every partly covered pixel kept.
cairo_region_t* scaled(const cairo_region_t* region, double factor) {
  if (factor == 1.0) return cairo_region_copy(region);
  cairo_region_t* out = cairo_region_create();
  for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    const int x = static_cast<int>(std::floor(r.x * factor));
    const int y = static_cast<int>(std::floor(r.y * factor));
    const cairo_rectangle_int_t to{x, y, static_cast<int>(std::ceil((r.x + r.width) * factor)) - x,
                                   static_cast<int>(std::ceil((r.y + r.height) * factor)) - y};
    cairo_region_union_rectangle(out, &to);
  }
  return out;
}

void replace_region(cairo_region_t*& held, cairo_region_t* next) {
  if (held != nullptr) cairo_region_destroy(held);
  held = next;
}

}  // namespace

std::optional<CutoutMessage> parse_cutout_message(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto op = json.value("op", nlohmann::json());
  CutoutMessage message;
  if (op == "ready") return message;
  if (op != "show") return std::nullopt;
  message.op = CutoutMessage::Op::Show;
  const auto cutout = json.value("cutout", nlohmann::json());
  if (!cutout.is_null()) {
    message.cutout = cutout_of(cutout);
    if (!message.cutout) return std::nullopt;
    const auto paints = cutout.value("paints", nlohmann::json(false));
    message.paints = paints.is_boolean() && paints.get<bool>();
  } else {
    message.paints = true;
  }
  return message;
}

cairo_region_t* cutout_changes(const std::optional<Cutout>& before, const std::optional<Cutout>& after) {
  cairo_region_t* changed = cairo_region_create();
  if (!before || !after) return changed;
  if (before->hole != after->hole || before->frame_width != after->frame_width ||
      before->frame_rgb != after->frame_rgb) {
    add_frame(changed, *before);
    add_frame(changed, *after);
  }
  cairo_region_t* was = region_of(before->hole ? inside_frame(*before->hole, before->frame_width) : std::nullopt);
  cairo_region_t* now = region_of(after->hole ? inside_frame(*after->hole, after->frame_width) : std::nullopt);
  cairo_region_t* both = cairo_region_copy(was);
  cairo_region_intersect(both, now);
  cairo_region_union(was, now);
  cairo_region_subtract(was, both);
  cairo_region_union(changed, was);
  cairo_region_t* kept = keep_out_region(*before);
  cairo_region_t* still = keep_out_region(*after);
  cairo_region_subtract(kept, still);
  cairo_region_union(changed, kept);
  for (auto* r : {was, now, both, kept, still}) cairo_region_destroy(r);
  return changed;
}

cairo_region_t* cutout_awaits(const std::optional<Cutout>& shown, const std::optional<Cutout>& next, int width,
                              int height) {
  if (!next) {
    const cairo_rectangle_int_t all{0, 0, width, height};
    return cairo_region_create_rectangle(&all);
  }
  cairo_region_t* awaited = cairo_region_create();
  for (const auto& box : next->keep_out) {
    if (shown && std::find(shown->keep_out.begin(), shown->keep_out.end(), box) != shown->keep_out.end()) continue;
    const auto r = rect_of(box);
    cairo_region_union_rectangle(awaited, &r);
  }
  return awaited;
}

BackdropCutout::BackdropCutout(GtkWidget* window, GtkWidget* view)
    : window_(window), view_(view), repainted_(cairo_region_create()) {}

BackdropCutout::~BackdropCutout() {
  replace_region(repainted_, nullptr);
  stop_deadline();
  if (ready_wait_ != 0) g_source_remove(ready_wait_);
  for (auto& ask : ready_questions_) ask(false);
  if (watched_ != nullptr && !gdk_window_is_destroyed(watched_)) {
    gdk_window_set_invalidate_handler(watched_, nullptr);
    g_object_set_data(G_OBJECT(watched_), kCutoutKey, nullptr);
  }
}

void BackdropCutout::release_pixmaps() {
  bright_ = nullptr;
  dimmed_ = nullptr;
  shown_.reset();
  waiting_.clear();
  replace_region(repainted_, cairo_region_create());
  stop_deadline();
}

void BackdropCutout::ask_ready(std::function<void(bool)> answer) {
  if (ready() || settled_) {
    answer(ready());
    return;
  }
  ready_questions_.push_back(std::move(answer));
  if (ready_wait_ == 0) ready_wait_ = g_timeout_add(kReadyWaitMs, &on_ready_wait_over, this);
}

void BackdropCutout::settle() {
  settled_ = true;
  answer_waiting();
}

void BackdropCutout::answer_waiting() {
  if (ready_wait_ != 0) g_source_remove(ready_wait_);
  ready_wait_ = 0;
  const bool answer = ready();
  for (auto& ask : std::exchange(ready_questions_, {})) ask(answer);
}

gboolean BackdropCutout::on_ready_wait_over(gpointer self) {
  auto* cutout = static_cast<BackdropCutout*>(self);
  cutout->ready_wait_ = 0;
  cutout->answer_waiting();
  return G_SOURCE_REMOVE;
}

double BackdropCutout::scale() const { return gtk_widget_get_scale_factor(window_); }

void BackdropCutout::watch_view() {
  GdkWindow* window = gtk_widget_get_window(view_);
  if (window == nullptr || window == watched_) return;
  watched_ = window;
  g_object_set_data(G_OBJECT(window), kCutoutKey, this);
  gdk_window_set_invalidate_handler(window, &on_view_invalidated);
}

void BackdropCutout::take(std::optional<Cutout> cutout, bool paints) {
  if (!ready()) return;
  if (!cutout && !shown_ && waiting_.empty()) return;
  watch_view();
  if (!paints || watched_ == nullptr) {
    waiting_.clear();
    waiting_.push_back({std::move(cutout)});
    bring_in(0);
    return;
  }
  waiting_.push_back({std::move(cutout)});
  // The page's frame may have come before its message.
  if (auto ready = newest_painted(false)) {
    bring_in(*ready);
    return;
  }
  // A later message does not put the deadline off, unless it awaits more.
  const bool awaits = awaits_page(waiting_.back());
  if (deadline_ != 0 && (!awaits || awaited_deadline_)) return;
  stop_deadline();
  awaited_deadline_ = awaits;
  deadline_ = g_timeout_add(awaits ? kAwaitedDeadlineMs : kDeadlineMs, &on_deadline, this);
}

cairo_region_t* BackdropCutout::awaited_by(const Waiting& waiting) const {
  const double s = scale();
  return cutout_awaits(shown_, waiting.cutout, static_cast<int>(gtk_widget_get_allocated_width(window_) * s),
                       static_cast<int>(gtk_widget_get_allocated_height(window_) * s));
}

bool BackdropCutout::awaits_page(const Waiting& waiting) const {
  cairo_region_t* awaited = awaited_by(waiting);
  const bool awaits = !cairo_region_is_empty(awaited);
  cairo_region_destroy(awaited);
  return awaits;
}

std::optional<std::size_t> BackdropCutout::newest_painted(bool frame_came) const {
  for (std::size_t i = waiting_.size(); i-- > 0;) {
    cairo_region_t* missing = awaited_by(waiting_[i]);
    const bool awaits = !cairo_region_is_empty(missing);
    cairo_region_subtract(missing, repainted_);
    const bool painted = cairo_region_is_empty(missing);
    cairo_region_destroy(missing);
    // A cut-out that awaits nothing comes with the page's next frame.
    if (awaits ? painted : frame_came) return i;
  }
  return std::nullopt;
}

void BackdropCutout::bring_in(std::size_t index) {
  if (index >= waiting_.size()) return;
  std::optional<Cutout> next = std::move(waiting_[index].cutout);
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(index) + 1);
  stop_deadline();
  replace_region(repainted_, cairo_region_create());
  cairo_region_t* logical = nullptr;
  if (shown_.has_value() != next.has_value()) {
    // Showing a cut-out or the page alone again: the whole window, once.
    const cairo_rectangle_int_t all{0, 0, gtk_widget_get_allocated_width(window_),
                                    gtk_widget_get_allocated_height(window_)};
    logical = cairo_region_create_rectangle(&all);
  } else {
    cairo_region_t* device = cutout_changes(shown_, next);
    logical = scaled(device, 1.0 / scale());
    cairo_region_destroy(device);
  }
  shown_ = std::move(next);
  // Drawn with the page's frame when that is what brought it in: both are
  // waiting for the same draw.
  invalidating_ = true;
  if (!cairo_region_is_empty(logical)) gtk_widget_queue_draw_region(window_, logical);
  invalidating_ = false;
  cairo_region_destroy(logical);
  // Later cut-outs wait on: for the frame that painted theirs, or the deadline.
  if (!waiting_.empty()) {
    awaited_deadline_ = awaits_page(waiting_.back());
    deadline_ = g_timeout_add(awaited_deadline_ ? kAwaitedDeadlineMs : kDeadlineMs, &on_deadline, this);
  }
}

void BackdropCutout::on_view_invalidated(GdkWindow* window, cairo_region_t* region) {
  auto* self = static_cast<BackdropCutout*>(g_object_get_data(G_OBJECT(window), kCutoutKey));
  if (self == nullptr || self->invalidating_) return;
  if (self->waiting_.empty() && cairo_region_num_rectangles(self->repainted_) > kMostKeptRectangles) {
    replace_region(self->repainted_, cairo_region_create());
  }
  cairo_region_t* device = scaled(region, gdk_window_get_scale_factor(window));
  cairo_region_union(self->repainted_, device);
  cairo_region_destroy(device);
  // The newest cut-out whose frame has come: its page has painted all the
  // cut-out shows of it anew. Older ones are passed over.
  if (auto ready = self->newest_painted(true)) self->bring_in(*ready);
}

gboolean BackdropCutout::on_deadline(gpointer self) {
  auto* cutout = static_cast<BackdropCutout*>(self);
  cutout->deadline_ = 0;
  cutout->awaited_deadline_ = false;
  if (!cutout->waiting_.empty()) cutout->bring_in(cutout->waiting_.size() - 1);
  return G_SOURCE_REMOVE;
}

void BackdropCutout::stop_deadline() {
  if (deadline_ != 0) g_source_remove(deadline_);
  deadline_ = 0;
  awaited_deadline_ = false;
}

bool BackdropCutout::draw_window(cairo_t* cr) const {
  if (!ready()) return false;
  // With none shown, a cut-out that waits for the page's frame is drawn
  // already: the page may paint only for it (inside its boxes, when it
  // started with a cut-out), and would show nothing elsewhere on its own.
  // The first draw after the window maps is such a draw.
  const Cutout* drawn = shown_ ? &*shown_ : waiting_cutout();
  if (drawn == nullptr) return false;
  const double s = scale();
  for (const auto& box : drawn->keep_out) {
    cairo_save(cr);
    const double x = std::floor(box.x / s), y = std::floor(box.y / s);
    cairo_rectangle(cr, x, y, std::ceil((box.x + box.width) / s) - x, std::ceil((box.y + box.height) / s) - y);
    cairo_clip(cr);
    gtk_container_propagate_draw(GTK_CONTAINER(window_), view_, cr);
    cairo_restore(cr);
  }
  paint_over_page(cr, *drawn);
  return true;
}

const Cutout* BackdropCutout::waiting_cutout() const {
  if (waiting_.empty() || !waiting_.back().cutout) return nullptr;
  return &*waiting_.back().cutout;
}

void BackdropCutout::paint_over_page(cairo_t* cr, const Cutout& cutout) const {
  const double s = scale();
  // Everything but the keep-out boxes (the page shows only there), as far as
  // the draw reaches; device pixels.
  cairo_region_t* cover = cairo_region_create();
  const cairo_rectangle_int_t all{0, 0, cairo_xlib_surface_get_width(dimmed_), cairo_xlib_surface_get_height(dimmed_)};
  cairo_region_union_rectangle(cover, &all);
  for (const auto& box : cutout.keep_out) {
    const auto r = rect_of(box);
    cairo_region_subtract_rectangle(cover, &r);
  }
  cairo_region_t* reach = clip_region(cr, s);
  cairo_region_intersect(cover, reach);
  cairo_region_destroy(reach);
  // The hole shows the backdrop undimmed inside its frame; the rest dimmed.
  cairo_region_t* bright = region_of(cutout.hole ? inside_frame(*cutout.hole, cutout.frame_width) : std::nullopt);
  cairo_region_t* frame = region_of(cutout.hole);
  cairo_region_intersect(bright, cover);
  cairo_region_intersect(frame, cover);
  cairo_region_subtract(frame, bright);
  cairo_region_subtract(cover, frame);
  cairo_region_subtract(cover, bright);
  cairo_save(cr);
  cairo_scale(cr, 1.0 / s, 1.0 / s);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  copy_region(cr, dimmed_, cover);
  copy_region(cr, bright_, bright);
  fill_region(cr, frame, cutout.frame_rgb);
  cairo_restore(cr);
  for (cairo_region_t* region : {cover, bright, frame}) cairo_region_destroy(region);
}

}  // namespace platform::gtk
