// SPDX-License-Identifier: MIT
#include "pin/pin_push.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "platform/main_thread.hpp"
#include "platform/utf8.hpp"
#include "velmora/logging.hpp"

namespace tarvio::pin::host {
namespace {

// Turns the pin store into what the host page and its window show. A request becomes one posted
// main-thread flush, which copies the pins into a snapshot, updates the window's shape, opacity
// and shadows, then evaluates a script holding the JSON the page lacks. PushState remembers what
// page and window last accepted, so each step compares first and records new state after success.
// The geometry helpers all start from the rotated and scaled box of a pin, then make it
// window-relative. The store lock and the push lock are taken one after the other here, not
// nested.
constexpr std::string_view kTarget = "tarvio_app_lib::pin_host";
constexpr std::string_view kScriptHead = "window.__onPinHostSnapshot && window.__onPinHostSnapshot(";
constexpr std::string_view kScriptTail = ");";

// A compact JSON writer for the snapshot: members are written in the order
// the calls come, commas are placed here.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The name and the value after it count as one element: the comma goes before the name, and
  // after_key_ makes the value's separate() skip its own. For x=1, y=2 this gives {"x":1,"y":2}.
  void key(std::string_view name) {
    separate();
    string_body(name);
    out_.push_back(':');
    after_key_ = true;
  }
  void string(std::string_view text) {
    separate();
    string_body(text);
  }
  // Copies the text without looking at it, so the caller must know that it holds no quote,
  // backslash, control character or invalid UTF-8. It spares a scan of a picture's megabytes.
  void plain_string(std::string_view text) {
    separate();
    out_.push_back('"');
    out_.append(text);
    out_.push_back('"');
  }
  void integer(std::int64_t value) {
    separate();
    fmt::format_to(std::back_inserter(out_), "{}", value);
  }
  void number(double value) {
    separate();
    // JSON has no NaN or infinity, and fmt would write them as bare words that break the whole
    // script.
    if (std::isfinite(value)) {
      fmt::format_to(std::back_inserter(out_), "{}", value);
    } else {
      out_.append("null");
    }
  }
  void boolean(bool value) {
    separate();
    out_.append(value ? "true" : "false");
  }
  void null() {
    separate();
    out_.append("null");
  }

 private:
  void open(char c) {
    separate();
    out_.push_back(c);
    first_ = true;
  }
  // No stack of levels is needed: a container that has just closed is itself an element of its
  // parent, so whatever follows it there needs a comma, even if the container was empty.
  void close(char c) {
    out_.push_back(c);
    first_ = false;
  }
  void separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_) out_.push_back(',');
    first_ = false;
  }
  void string_body(std::string_view text) {
    out_.push_back('"');
    while (!text.empty()) {
      const auto byte = static_cast<unsigned char>(text.front());
      if (byte < 0x80) {
        ascii(static_cast<char>(byte));
        text.remove_prefix(1);
        continue;
      }
      // A length of 0 marks an invalid sequence. One replacement character stands for the bytes
      // already checked, and reading resumes after them; checked has to be at least 1 there, or
      // the loop would not end.
      const auto decoded = platform::decode_utf8(text);
      if (decoded.length == 0) {
        out_.append("\\ufffd");
        text.remove_prefix(decoded.checked);
      } else if (decoded.scalar == 0x2028 || decoded.scalar == 0x2029) {
        // Valid in JSON, but not in every script engine's string literals.
        fmt::format_to(std::back_inserter(out_), "\\u{:04x}", static_cast<unsigned>(decoded.scalar));
        text.remove_prefix(decoded.length);
      } else {
        out_.append(text.substr(0, decoded.length));
        text.remove_prefix(decoded.length);
      }
    }
    out_.push_back('"');
  }
  void ascii(char c) {
    switch (c) {
      case '"': out_.append("\\\""); return;
      case '\\': out_.append("\\\\"); return;
      case '\n': out_.append("\\n"); return;
      case '\r': out_.append("\\r"); return;
      case '\t': out_.append("\\t"); return;
      case '\b': out_.append("\\b"); return;
      case '\f': out_.append("\\f"); return;
      default: break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      fmt::format_to(std::back_inserter(out_), "\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out_.push_back(c);
    }
  }

  std::string& out_;
  bool first_ = true;
  bool after_key_ = false;
};

void write_rect(JsonWriter& w, const Rect& r) {
  w.begin_object();
  w.key("x");
  w.integer(r.x);
  w.key("y");
  w.integer(r.y);
  w.key("width");
  w.integer(r.width);
  w.key("height");
  w.integer(r.height);
  w.end_object();
}

// Writes the pin, or with `before` (the same pin as the page has it) its id
// and the members that differ. True when the picture went out.
bool write_pin(JsonWriter& w, const PinRecord& pin, const PinRecord* before) {
  const bool all = before == nullptr;
  w.begin_object();
  // The id goes out even when nothing else differs, since the page needs it to match the entry to
  // the pin it keeps.
  w.key("id");
  w.string(pin.id);
  const bool picture = all || !(pin.dataUrl == before->dataUrl);
  if (picture) {
    w.key("dataUrl");
    if (pin.dataUrl.plain()) {
      w.plain_string(pin.dataUrl.str());
    } else {
      w.string(pin.dataUrl.str());
    }
  }
  // A member goes out when the whole pin is written or the page's copy differs.
  const auto member = [&](std::string_view name, auto PinRecord::*field, auto write) {
    // The test on all comes first because before is null when the whole pin is written; swapping
    // the two would dereference it.
    if (!all && pin.*field == before->*field) return;
    w.key(name);
    write(pin.*field);
  };
  const auto integer = [&](auto v) { w.integer(v); };
  const auto boolean = [&](bool v) { w.boolean(v); };
  member("width", &PinRecord::width, integer);
  member("height", &PinRecord::height, integer);
  // A whole pin without text gets no member at all, while an update has to say that the text is
  // gone. If the page has "abc" and the pin now has none, "text":null is written; leaving it out
  // would keep "abc" on the page.
  if (all ? pin.text.has_value() : pin.text != before->text) {
    w.key("text");
    if (pin.text) {
      w.string(*pin.text);
    } else {
      w.null();
    }
  }
  member("language", &PinRecord::language, [&](const std::string& v) { w.string(v); });
  member("bounds", &PinRecord::bounds, [&](const Rect& r) { write_rect(w, r); });
  member("zIndex", &PinRecord::zIndex, integer);
  const auto number = [&](std::string_view name, double value, double was) {
    // NaN differs from itself: compare the written forms' kinds too.
    const bool same = value == was || (std::isnan(value) && std::isnan(was));
    if (!all && same) return;
    w.key(name);
    w.number(value);
  };
  // The 0 is a filler that avoids reading through a null before; the lambda ignores it when the
  // whole pin is written.
  number("scale", pin.scale, all ? 0 : before->scale);
  number("opacity", pin.opacity, all ? 0 : before->opacity);
  number("rotation", pin.rotation, all ? 0 : before->rotation);
  member("flipX", &PinRecord::flipX, integer);
  member("flipY", &PinRecord::flipY, integer);
  member("transformOrigin", &PinRecord::transformOrigin, [&](const auto& origin) {
    w.begin_object();
    w.key("x");
    w.number(origin.x);
    w.key("y");
    w.number(origin.y);
    w.end_object();
  });
  member("thumbnail", &PinRecord::thumbnail, boolean);
  member("thumbnailOriginalBounds", &PinRecord::thumbnailOriginalBounds, [&](const std::optional<Rect>& r) {
    if (r) {
      write_rect(w, *r);
    } else {
      w.null();
    }
  });
  member("clickThrough", &PinRecord::clickThrough, boolean);
  w.end_object();
  return picture;
}

// A null snapshot or an unknown id gives null, which write_pin takes as a request for the whole
// pin. The pointer leads into the snapshot's own list and is good only while that list lives
// unchanged.
const PinRecord* find_record(const PinHostSnapshot* snapshot, const std::string& id) {
  if (snapshot == nullptr) return nullptr;
  for (const auto& pin : snapshot->pins) {
    if (pin.id == id) return &pin;
  }
  return nullptr;
}

// Copies under the store lock so that the geometry and the window calls that follow run without
// it.
std::vector<Rect> copy_overlays(const PinStateHolder& holder) {
  std::lock_guard lock(holder.store->mutex);
  return holder.store->value.overlay_rects;
}

// The part of a host-logical box inside the window, window-relative.
std::optional<Rect> in_window(const Rect& box, const Rect& host) {
  // With the window at (100, 50) sized 800x600, a box at (90, 60) sized 50x40 gives left 0, top
  // 10, right 40, bottom 50, so {0, 10, 40, 40}. A box that merely touches the border has no area
  // and gives nothing, as does every box when the window bounds are zeros.
  const std::int64_t left = std::max<std::int64_t>(box.x - host.x, 0);
  const std::int64_t top = std::max<std::int64_t>(box.y - host.y, 0);
  const std::int64_t right = std::min(box.x - host.x + box.width, host.width);
  const std::int64_t bottom = std::min(box.y - host.y + box.height, host.height);
  if (right <= left || bottom <= top) return std::nullopt;
  return Rect{left, top, right - left, bottom - top};
}

std::vector<Rect> in_window_all(const std::vector<Rect>& boxes, const Rect& host) {
  std::vector<Rect> parts;
  for (const auto& box : boxes) {
    if (auto part = in_window(box, host)) parts.push_back(*part);
  }
  return parts;
}

// Keeps the window in step with its page, on every screen: its bounding
// shape holds only the pins and the page's overlays, and the window lays
// the pins' opacity on. The web view keeps what the page drew before (see
// platform::AlphaRect), so neither may be left to the page.
void apply_shape(const PinStateHolder& holder, platform::App& app, platform::Window& window,
                 const PinHostSnapshot& snapshot) {
  const bool plain = !app.screen_is_composited();
  const auto overlays = copy_overlays(holder);
  // The optional is filled here even when the list is empty, so it never equals a push.shape that
  // has not been set yet, and the first pass reaches set_shape.
  std::optional<std::vector<Rect>> wanted = host_shape(snapshot, overlays, !plain);
  auto alphas = host_alphas(snapshot, overlays);
  auto shadows = plain ? std::vector<platform::BoxShadow>{} : host_shadows(snapshot);
  auto keep_clear = plain ? std::vector<Rect>{} : in_window_all(overlays, snapshot.hostBounds);
  auto& push = *holder.push;
  std::lock_guard lock(push.mutex);
  // The page learns first, so the edge it draws and the shape that shows it
  // come together.
  if (push.page_window != window.instance_id()) push.page_told_plain = false;
  // The flag changes only if the script was accepted, so a failed one is tried again on the next
  // pass. Until a snapshot has gone to this window, page_window does not match and the flag is
  // reset each pass, so on a screen without a compositor the script is repeated. A fresh page on a
  // composited screen is told nothing, as that is what it assumes.
  if (plain != push.page_told_plain && window.eval(screen_script(!plain))) push.page_told_plain = plain;
  // A new window lays nothing on until it is told to.
  if (push.alphas_window != window.instance_id()) {
    push.alphas.clear();
    push.alphas_window = window.instance_id();
  }
  if (alphas != push.alphas) {
    // The list is remembered only on success. After a failure the old one stays, still differs,
    // and the next pass tries again; the steps below go on regardless.
    if (auto set = window.set_alpha_rects(alphas)) {
      push.alphas = std::move(alphas);
    } else {
      velmora::logging::warn(kTarget, "host window alphas failed", {{"err", set.error().message}});
    }
  }
  if (push.shadows_window != window.instance_id()) {
    push.shadows.clear();
    push.shadows_keep_clear.clear();
    push.shadows_window = window.instance_id();
  }
  // Boxes and clear areas go to the window in one call, so a change in either resends both: an
  // overlay that opens over still pins must reach the window too.
  if (shadows != push.shadows || keep_clear != push.shadows_keep_clear) {
    if (auto set = window.set_box_shadows(shadows, keep_clear)) {
      push.shadows = std::move(shadows);
      push.shadows_keep_clear = std::move(keep_clear);
    } else {
      velmora::logging::warn(kTarget, "host window shadows failed", {{"err", set.error().message}});
    }
  }
  // The same rectangles on another window instance still have to be set, hence the second test. A
  // failure below leaves both fields alone, so the next pass tries again.
  if (wanted == push.shape && push.shape_window == window.instance_id()) return;
  if (auto set = window.set_shape(wanted); !set) {
    velmora::logging::warn(kTarget, "host window shape failed", {{"err", set.error().message}});
    return;
  }
  push.shape = std::move(wanted);
  push.shape_window = window.instance_id();
}

// A pin's displayed box with the edge the page draws around it.
Rect edged_box(const PinRecord& pin) {
  const auto box = displayed_box(pin);
  // The edge is added on both sides: a 100x50 box at (10, 10) becomes 104x54 at (8, 8).
  return {box.x - kPlainEdge, box.y - kPlainEdge, box.width + 2 * kPlainEdge, box.height + 2 * kPlainEdge};
}

double shown_opacity(const PinRecord& pin) {
  // Clamping alone would let a NaN through, so non-finite values count as opaque. 1.7 gives 1,
  // -0.2 gives 0.
  return std::isfinite(pin.opacity) ? std::clamp(pin.opacity, 0.0, 1.0) : 1.0;
}

}  // namespace

// Appends to out without clearing it, as the caller may have put the script's head there. Bounds,
// language and the list of ids are written in full even in an update; a pin missing from the list
// is how the page learns of a removal.
std::size_t write_snapshot_json(const PinHostSnapshot& snapshot, std::string& out, const PinHostSnapshot* before) {
  std::size_t pictures = 0;
  JsonWriter w(out);
  w.begin_object();
  w.key("hostBounds");
  write_rect(w, snapshot.hostBounds);
  w.key("pins");
  w.begin_array();
  // The page keeps a pin's members only while the pin stays in the list; a
  // pin it has not seen gets all of them.
  for (const auto& pin : snapshot.pins) pictures += write_pin(w, pin, find_record(before, pin.id)) ? 1 : 0;
  w.end_array();
  w.key("language");
  w.string(snapshot.language);
  w.end_object();
  return pictures;
}

// Writes every pin whole, with no earlier state to compare, and turns an exception into an error
// text.
std::expected<std::string, std::string> serialize_host_snapshot(const PinHostSnapshot& snapshot) {
  try {
    std::string out;
    write_snapshot_json(snapshot, out);
    return out;
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

namespace {

nlohmann::ordered_json rect_value(const Rect& r) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["x"] = r.x;
  out["y"] = r.y;
  out["width"] = r.width;
  out["height"] = r.height;
  return out;
}

nlohmann::ordered_json number_value(double value) {
  return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

// Builds the same members in the same order as a whole pin from write_pin, so a change to one
// belongs in the other.
nlohmann::ordered_json pin_value(const PinRecord& pin) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = pin.id;
  out["dataUrl"] = pin.dataUrl.str();
  out["width"] = pin.width;
  out["height"] = pin.height;
  // nlohmann's dump throws by default on invalid UTF-8, so text and language are repaired first.
  // An absent text leaves the member out.
  if (pin.text) out["text"] = platform::utf8_lossy(*pin.text);
  out["language"] = platform::utf8_lossy(pin.language);
  out["bounds"] = rect_value(pin.bounds);
  out["zIndex"] = pin.zIndex;
  out["scale"] = number_value(pin.scale);
  out["opacity"] = number_value(pin.opacity);
  out["rotation"] = number_value(pin.rotation);
  out["flipX"] = pin.flipX;
  out["flipY"] = pin.flipY;
  nlohmann::ordered_json origin = nlohmann::ordered_json::object();
  origin["x"] = number_value(pin.transformOrigin.x);
  origin["y"] = number_value(pin.transformOrigin.y);
  out["transformOrigin"] = std::move(origin);
  out["thumbnail"] = pin.thumbnail;
  out["thumbnailOriginalBounds"] =
      pin.thumbnailOriginalBounds ? rect_value(*pin.thumbnailOriginalBounds) : nlohmann::ordered_json(nullptr);
  out["clickThrough"] = pin.clickThrough;
  return out;
}

}  // namespace

nlohmann::ordered_json snapshot_value(const PinHostSnapshot& snapshot) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["hostBounds"] = rect_value(snapshot.hostBounds);
  nlohmann::ordered_json pins = nlohmann::ordered_json::array();
  for (const auto& pin : snapshot.pins) pins.push_back(pin_value(pin));
  out["pins"] = std::move(pins);
  out["language"] = platform::utf8_lossy(snapshot.language);
  return out;
}

// The json must already be a valid script expression, since it is pasted in as it is. The && in
// the head makes the script do nothing while the page has not defined its function.
std::string snapshot_script(std::string_view json) {
  std::string script;
  script.reserve(kScriptHead.size() + json.size() + kScriptTail.size());
  script.append(kScriptHead).append(json).append(kScriptTail);
  return script;
}

PinHostSnapshot build_host_snapshot(const PinStateHolder& holder, platform::App& app) {
  PinHostSnapshot snapshot;
  if (auto label = copy_host_label(holder)) {
    if (auto window = app.window(*label)) snapshot.hostBounds = host_logical_bounds(*window);
  }
  // The window was measured above, before this lock. The settings port runs with the lock held, so
  // it must not wait for the store; without a port the language stays empty.
  std::lock_guard lock(holder.store->mutex);
  snapshot.pins = pins_by_z(holder.store->value.pins);
  if (holder.ports->settings) snapshot.language = holder.ports->settings().language;
  return snapshot;
}

// Maps the four corners and takes the box around them. A 100x50 pin at (10, 20), turned 90 degrees
// about its centre (50, 25) at scale 1, spans x 25 to 75 and y -25 to 75 relative to its bounds,
// giving {35, -5, 50, 100}.
Rect displayed_box(const PinRecord& pin) {
  const double w = static_cast<double>(pin.bounds.width);
  const double h = static_cast<double>(pin.bounds.height);
  const double ox = pin.transformOrigin.x;
  const double oy = pin.transformOrigin.y;
  const double theta = pin.rotation * std::numbers::pi / 180.0;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  // Flips join the scale as factors. A negative one mirrors the corners about the origin, and the
  // minimum and maximum below do not care which corner lands where.
  const double a = pin.scale * pin.flipX;
  const double b = pin.scale * pin.flipY;
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const auto& [px, py] : {std::pair{0.0, 0.0}, {w, 0.0}, {0.0, h}, {w, h}}) {
    // rotate, then scale, about the origin: CSS "scale(a, b) rotate(θ)".
    const double dx = px - ox;
    const double dy = py - oy;
    const double x = ox + a * (c * dx - s * dy);
    const double y = oy + b * (s * dx + c * dy);
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  // Cosines of right angles are not exactly zero: trim the dust before
  // rounding outwards.
  const auto down = [](double v) { return static_cast<std::int64_t>(std::floor(v + 1e-6)); };
  const auto up = [](double v) { return static_cast<std::int64_t>(std::ceil(v - 1e-6)); };
  const std::int64_t x0 = pin.bounds.x + down(left);
  const std::int64_t y0 = pin.bounds.y + down(top);
  return {x0, y0, pin.bounds.x + up(right) - x0, pin.bounds.y + up(bottom) - y0};
}

std::vector<Rect> host_shape(const PinHostSnapshot& snapshot, const std::vector<Rect>& overlays, bool shadows) {
  std::vector<Rect> shape;
  const auto keep = [&](const Rect& box) {
    if (auto part = in_window(box, snapshot.hostBounds)) shape.push_back(*part);
  };
  // The reach, 19, is added on all four sides although the shadow is shifted only downwards. An
  // edged box of 104x54 at (198, 198) is kept as 142x92 at (179, 179), before clipping.
  const std::int64_t reach = shadows ? kShadowReach : 0;
  for (const auto& pin : snapshot.pins) {
    const auto box = edged_box(pin);
    keep({box.x - reach, box.y - reach, box.width + 2 * reach, box.height + 2 * reach});
  }
  for (const auto& overlay : overlays) keep(overlay);
  return shape;
}

std::vector<platform::BoxShadow> host_shadows(const PinHostSnapshot& snapshot) {
  std::vector<platform::BoxShadow> shadows;
  for (const auto& pin : snapshot.pins) {
    const auto box = edged_box(pin);
    platform::BoxShadow shadow;
    // Moved to window coordinates but not clipped, unlike the shape: a box cut at the window's
    // border would cast its shadow from the cut instead of from the pin's real edge.
    shadow.box = {box.x - snapshot.hostBounds.x, box.y - snapshot.hostBounds.y, box.width, box.height};
    shadow.offset_y = kShadowOffsetY;
    shadow.blur = kShadowBlur;
    shadow.red = 16 / 255.0;
    shadow.green = 24 / 255.0;
    shadow.blue = 40 / 255.0;
    shadow.alpha = 0.5;
    shadow.opacity = shown_opacity(pin);
    shadows.push_back(shadow);
  }
  return shadows;
}

std::vector<platform::AlphaRect> host_alphas(const PinHostSnapshot& snapshot, const std::vector<Rect>& overlays) {
  const bool any = std::any_of(snapshot.pins.begin(), snapshot.pins.end(),
                               [](const PinRecord& pin) { return shown_opacity(pin) < 1.0; });
  std::vector<platform::AlphaRect> alphas;
  // One translucent pin brings all visible pins into the list, opaque ones too, so that an opaque
  // pin above a translucent one gets its own 1.0 where they overlap. Opacities 0.4 and 1 give two
  // entries, 1 and 1 give none.
  if (!any) return alphas;
  for (const auto& pin : snapshot.pins) {
    if (auto part = in_window(edged_box(pin), snapshot.hostBounds)) alphas.push_back({*part, shown_opacity(pin)});
  }
  for (const auto& overlay : overlays) {
    if (auto part = in_window(overlay, snapshot.hostBounds)) alphas.push_back({*part, 1.0});
  }
  return alphas;
}

void forget_page_state(PushState& push) {
  std::lock_guard lock(push.mutex);
  // Only what the page knows is dropped. The shape, alphas and shadows belong to the window, which
  // keeps them when its page starts over.
  push.page_has.reset();
  push.page_window = 0;
  push.page_told_plain = false;
}

std::string screen_script(bool composited) {
  return fmt::format("window.__onPinHostScreen && window.__onPinHostScreen({});", composited);
}

void reshape_host_window(const PinStateHolder& holder, platform::App& app) {
  auto label = copy_host_label(holder);
  if (!label) return;
  auto window = app.window(*label);
  if (!window) return;
  // Leaves page_has as it is, so pin changes still waiting for a push are not taken as sent.
  apply_shape(holder, app, *window, build_host_snapshot(holder, app));
}

void flush_host_snapshot(const PinStateHolder& holder, platform::App& app) {
  auto label = copy_host_label(holder);
  if (!label) return;
  auto window = app.window(*label);
  if (!window) return;
  auto snapshot = build_host_snapshot(holder, app);
  // Runs before the comparison below, because overlays and compositing are not part of the
  // snapshot and may have changed while it did not. It takes push.mutex itself, so the lock must
  // not be held here.
  apply_shape(holder, app, *window, snapshot);
  auto& push = *holder.push;
  std::string script;
  std::optional<PinHostSnapshot> before;
  {
    std::lock_guard lock(push.mutex);
    if (push.page_window == window->instance_id() && push.page_has) {
      // Nothing new for the page (a raise of the topmost pin, a step
      // clamped away): no script at all.
      if (*push.page_has == snapshot) return;
      // A copy, so that the JSON can be written against it after the lock is released.
      before = push.page_has;
    }
    // Takes the buffer out to reuse its capacity; it is swapped back once the script has run.
    script.swap(push.script);
  }
  script.clear();
  std::size_t pictures = 0;
  try {
    script.append(kScriptHead);
    pictures = write_snapshot_json(snapshot, script, before ? &*before : nullptr);
    script.append(kScriptTail);
  } catch (const std::exception& error) {
    velmora::logging::error(kTarget, "snapshot serialize failed", {{"err", error.what()}});
    // page_has is untouched, so the next flush compares against what the page really holds.
    return;
  }
  const bool sent = [&] {
    auto done = window->eval(script);
    if (!done) velmora::logging::error(kTarget, "snapshot eval push failed", {{"err", done.error().message}});
    return done.has_value();
  }();
  if (sent) {
    push.pushes.fetch_add(1);
    if (pictures > 0) push.picture_pushes.fetch_add(1);
  }
  std::lock_guard lock(push.mutex);
  push.script.swap(script);
  // Recorded only when the script was accepted. Otherwise the next update would leave out members
  // the page never got.
  if (sent) {
    push.page_has = std::move(snapshot);
    push.page_window = window->instance_id();
  }
}

void follow_compositing(const PinStateHolder& holder, platform::App& app) {
  // exchange answers the earlier value, so only the first caller registers the watcher. The
  // callback keeps a copy of the holder but a reference to app, which must outlive it. Its
  // argument is ignored, since apply_shape asks for the current state itself.
  if (holder.push->watching_compositing.exchange(true)) return;
  app.watch_compositing([holder, &app](bool) { push_host_snapshot(holder, app); });
}

void push_host_snapshot(const PinStateHolder& holder, platform::App& app) {
  // Fifty pointer moves before the main thread gets to run post one task; the other forty-nine
  // return here.
  if (holder.push->scheduled.exchange(true)) return;
  platform::post_to_main([holder, &app] {
    // Cleared before the flush: a change made while it runs then posts a new task. Cleared
    // afterwards, a change that came after the snapshot was built would find the flag set and
    // never be sent.
    holder.push->scheduled.store(false);
    flush_host_snapshot(holder, app);
  });
}

void reveal_host_window(const PinStateHolder& holder, platform::App& app, platform::Window& window) {
  // Forgetting comes first so that the flush sends every pin whole, and the flush comes before the
  // window is shown so that it appears already shaped. The flush finds its window by the holder's
  // label, not by the parameter, so both should be the same window.
  forget_page_state(*holder.push);
  flush_host_snapshot(holder, app);
  (void)window.show();
  // The user asked for the pin: its keys work without a click first, as an
  // overlay's do (the window manager lets it through with the key's time).
  (void)window.set_focus();
}

}  // namespace tarvio::pin::host
