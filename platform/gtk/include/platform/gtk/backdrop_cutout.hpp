// SPDX-License-Identifier: MIT
// A snip overlay's selection drawn by the X server. The overlay's X window
// has the frozen screen, dimmed, as its background; with a cut-out, the
// window's draw covers the page with that dimmed picture, a hole of it
// undimmed and the hole's frame in one colour, and the page shows only inside
// a few keep-out boxes (the size badge, the magnifier, the page's panels).
// A drag then repaints the moving edges from pixmaps the server already
// holds, while the page repaints only those small boxes: its larger repaints
// cost a fresh shared image per frame, a copy of it in this process and an
// upload to the server, which a machine with every core busy cannot keep up
// at the rate the pointer moves.
//
// The page sends a cut-out while it paints a frame; the cut-out takes effect
// in the window's draw that shows that frame, so the hole and the page's
// boxes never come from different frames. Outside its keep-out boxes the
// page paints nothing while a cut-out shows: its pixels there are old (the
// magnifier wherever it was dragged, an earlier selection), so a cut-out
// that shows more of the page waits until the page has painted all of that
// more.
#pragma once

#ifndef TARVIO_GTK_LAYER
#error "platform/gtk headers belong to the GTK layer: include platform/<name>.hpp instead"
#endif

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::gtk {

// Device pixels of the window (the page's stage pixels).
struct CutoutBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const CutoutBox&) const = default;
};

struct Cutout {
  std::optional<CutoutBox> hole;
  int frame_width = 1;
  std::uint32_t frame_rgb = 0;  // 0xRRGGBB
  std::vector<CutoutBox> keep_out;
  bool operator==(const Cutout&) const = default;
};

// What the page asked for: op "ready" or "show". A "show" carries a cut-out,
// or none to let the page show alone again, and whether the page paints in
// the frame that goes with it.
struct CutoutMessage {
  enum class Op { Ready, Show } op = Op::Ready;
  std::optional<Cutout> cutout;
  bool paints = false;
};

// The message's JSON text as the page's script sends it; nullopt when it is
// not one (a malformed message changes nothing).
std::optional<CutoutMessage> parse_cutout_message(std::string_view text);

// The device pixels that look different with `after` than with `before`
// (either may be absent: no cut-out): frames, the parts of the holes that
// are not in both, and the keep-out boxes of `before` that `after` no longer
// keeps out. The caller owns the region.
cairo_region_t* cutout_changes(const std::optional<Cutout>& before, const std::optional<Cutout>& after);

// The device pixels the page must have painted before `next` may follow
// `shown` on a view of width × height device pixels: the whole view when
// `next` shows the page alone again, else the keep-out boxes `shown` did not
// keep out (the page paints each new box whole). The caller owns the region.
cairo_region_t* cutout_awaits(const std::optional<Cutout>& shown, const std::optional<Cutout>& next, int width,
                              int height);

// The cut-out state of one window. Main thread.
class BackdropCutout {
 public:
  // window: the toplevel the page fills; view: the web view.
  BackdropCutout(GtkWidget* window, GtkWidget* view);
  ~BackdropCutout();
  BackdropCutout(const BackdropCutout&) = delete;
  BackdropCutout& operator=(const BackdropCutout&) = delete;

  // The frozen screen undimmed and dimmed, as surfaces on X pixmaps of the
  // window's device size; borrowed, released with release_pixmaps. Until
  // they are set, the window draws no cut-out and answers "ready" with false.
  void set_pixmaps(cairo_surface_t* bright, cairo_surface_t* dimmed) {
    bright_ = bright;
    dimmed_ = dimmed;
  }
  void release_pixmaps();
  bool ready() const { return bright_ != nullptr && dimmed_ != nullptr; }

  // A "ready" from the page: answered at once when the pixmaps are set or
  // the backdrop has settled without them, else when it settles (settle) or
  // after a short wait, false then. The page asks as soon as it holds its
  // frozen screen, which is often a moment before the window has put the
  // same picture up as its backdrop.
  void ask_ready(std::function<void(bool)> answer);
  // The window has set its backdrop, with the pixmaps or without them (a
  // window whose visual cannot take it as its X background), or gave it up:
  // the waiting "ready"s are answered, and later ones at once.
  void settle();

  // A "show" from the page. With paints, it waits for the page's frame: the
  // next change of the page's pixels that repaints all the cut-out awaits
  // (cutout_awaits), or a deadline, brings it in; without, it shows at once.
  void take(std::optional<Cutout> cutout, bool paints);

  // From the window's draw handler, while a cut-out shows: draws the page
  // only inside the keep-out boxes, each box on its own (the engine turns as
  // much of its picture into the draw as the clip's bounding box holds, and
  // two boxes in opposite corners would make that the whole window; the
  // first draw after a map too, when the engine takes the page's whole
  // picture anew but need put only the boxes on the screen), then
  // outside them the backdrop dimmed, the hole undimmed and its frame, by
  // server-side copies from the pixmaps. Before the first cut-out the page
  // sent has come in, that one is drawn. False, drawing nothing, while none
  // shows or waits: the window then draws the page as usual.
  bool draw_window(cairo_t* cr) const;

 private:
  // A cut-out the page sent, waiting for its frame.
  struct Waiting {
    std::optional<Cutout> cutout;
  };

  static void on_view_invalidated(GdkWindow* window, cairo_region_t* region);
  static gboolean on_deadline(gpointer self);
  static gboolean on_ready_wait_over(gpointer self);
  void answer_waiting();
  void watch_view();
  void bring_in(std::size_t index);
  cairo_region_t* awaited_by(const Waiting& waiting) const;
  bool awaits_page(const Waiting& waiting) const;
  // The newest waiting cut-out the page has painted for (frame_came: a frame
  // of the page came since those that await nothing were sent).
  std::optional<std::size_t> newest_painted(bool frame_came) const;
  void stop_deadline();
  double scale() const;
  // The newest cut-out the page sent, when it is not "none".
  const Cutout* waiting_cutout() const;
  // The dimmed backdrop over the page but inside the cut-out's keep-out
  // boxes, with its hole and frame, as far as the draw's clip reaches: core
  // X copies and fills into the draw's target.
  void paint_over_page(cairo_t* cr, const Cutout& cutout) const;

  GtkWidget* window_;
  GtkWidget* view_;
  GdkWindow* watched_ = nullptr;
  cairo_surface_t* bright_ = nullptr;
  cairo_surface_t* dimmed_ = nullptr;
  std::optional<Cutout> shown_;
  std::vector<Waiting> waiting_;  // oldest first
  // What of the page (device pixels) changed since the shown cut-out came in.
  cairo_region_t* repainted_ = nullptr;
  guint deadline_ = 0;
  bool awaited_deadline_ = false;  // the deadline is the long one
  bool invalidating_ = false;
  // The page's "ready"s that wait for the backdrop, and how long they may.
  std::vector<std::function<void(bool)>> ready_questions_;
  guint ready_wait_ = 0;
  bool settled_ = false;
};

}  // namespace platform::gtk
