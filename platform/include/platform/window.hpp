// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backdrop.hpp"
#include "platform/error.hpp"
#include "platform/geometry.hpp"
#include "platform/shared_pixels.hpp"

namespace platform {

class Window;

// What a labelled window is built with. Sizes and positions are logical
// pixels (physical divided by the window's scale factor).
struct WindowOptions {
  std::string label;
  // A page path of the asset scheme ("/settings/index.html?lang=en"), or a
  // full URL the back end chose itself (tests load data: pages this way).
  std::string url;
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> x;
  std::optional<double> y;
  // Without x and y: in the middle of the primary display.
  bool centered = false;
  bool visible = true;
  bool transparent = false;
  // With transparent: the back end keeps the window cut to what its page
  // shows (set_shape) on every screen, so no see-through pixel is ever on
  // the screen. Such a window takes an alpha visual from the start wherever
  // the screen offers one, and a compositing manager that starts while it
  // shows finds it ready: it never needs a new native window under a live
  // page.
  bool cut_to_shape = false;
  bool decorations = true;
  bool always_on_top = false;
  // Takes the focus when it is mapped as part of the build (visible); a
  // window shown later takes it only when asked (set_focus).
  bool focused = true;
  // false: the window never takes the keyboard focus, not even on a click.
  bool focusable = true;
  // Takes the keyboard focus each time it is shown, also where the window
  // manager would not give it (a window that skips the taskbar, one shown
  // while another program was used last), and takes it back when the window
  // manager gives it to another window only for a turn of the mouse wheel
  // over that one. A click or a key elsewhere leaves it there. For a panel
  // that answers keys while the user scrolls another program's window.
  bool keeps_keyboard = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool shadow = true;  // no effect on X11: the window manager draws shadows
  bool fullscreen = false;
  // Logical pixels. The page rounds its corners by this much: on a screen
  // without a compositing manager, where transparent pixels cannot show what
  // lies below, the window itself is cut to that shape.
  double corner_radius = 0;
  // The page may have the window system show parts of the window's backdrop
  // (set_backdrop) itself, undimmed and framed, and let the page's own pixels
  // through only in a few boxes: window.__TARVIO_CUTOUT__ in the page
  // (pages/assets/bridge/backdrop-cutout.js).
  bool backdrop_cutout = false;
  // Keys and clicks for the page wait, in their order, until accept_input():
  // a page shown before it runs (a snip overlay, over its frozen screen)
  // then takes what the user did meanwhile instead of losing it.
  bool hold_input_until_ready = false;
  // Scripts run at document start in every page the window loads, after the
  // bridge script.
  std::vector<std::string> init_scripts;
  // Main thread, each time a page load of this window has finished.
  std::function<void(Window&)> on_load_finished;
  // Main thread, when the page calls window.print(). True: handled here, the
  // system print dialog does not open. Unset: the system print dialog opens.
  std::function<bool(Window&)> on_print;
  // Main thread, when the page's web process ended unexpectedly. Unset: the
  // page is loaded again in a new process. Set: it is not reloaded, and the
  // callback decides (a window that must not stay without its page destroys
  // itself).
  std::function<void(Window&)> on_web_process_ended;
};

// A part of a transparent window (logical pixels relative to the window) and
// the alpha the window shows its page at there. The page of a transparent
// window can only ever add to what it showed: the web engine (WebKitGTK 2.50
// without acceleration) lays each repaint over the last one, so what a page
// makes see-through, or moves away, stays drawn in the window. A page that
// moves things draws them opaque, the window's shape (set_shape) cuts off
// what it left behind, and the window lays the see-through on here. A pixel
// takes the alpha of the last rectangle in the list that holds it.
struct AlphaRect {
  Rect rect;
  double alpha = 1.0;
  bool operator==(const AlphaRect&) const = default;
};

// A soft shadow a transparent window draws itself around a part of its page
// (logical pixels relative to the window), as a CSS box shadow: the box
// moved by the offset and blurred by the blur radius (a Gaussian of half
// that deviation), in the colour, times the part's own opacity. The page
// cannot draw it (see AlphaRect: it could never take it back once the part
// moves). It shows only outside every shadow's box and outside the parts the
// window keeps clear, and only where the screen composites.
struct BoxShadow {
  Rect box;
  int offset_x = 0;
  int offset_y = 0;
  int blur = 0;
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1.0;
  double opacity = 1.0;
  // How far past the box the shadow reaches on any side.
  int reach() const { return blur + std::max(std::abs(offset_x), std::abs(offset_y)); }
  bool operator==(const BoxShadow&) const = default;
};

struct ShapeHole {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};


// One monitor as the window system reports it, physical pixels.
struct Monitor {
  std::string name;
  Position position;
  Size size;
  double scale_factor = 1.0;
};

// A labelled window. Every operation may be called from any thread: the GTK
// build passes it to the main thread and waits for the answer (never call
// one with a state lock held). Operations on a destroyed window fail with
// ErrorCode::NotFound.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Result<void> show() = 0;
  // Shows the window without giving it the keyboard focus.
  virtual Result<void> show_inactive() { return show(); }
  virtual Result<void> hide() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  // Focus in answer to a user event: window managers that prevent focus
  // stealing let it through only with that event's time stamp (0: unknown,
  // same as set_focus).
  virtual Result<void> set_focus_at(std::uint32_t event_time) {
    (void)event_time;
    return set_focus();
  }
  virtual Result<void> destroy() = 0;

  virtual Result<void> set_logical_position(double x, double y) = 0;
  virtual Result<void> set_physical_position(int x, int y) = 0;
  virtual Result<void> set_logical_size(double width, double height) = 0;
  virtual Result<void> set_physical_size(int width, int height) = 0;
  // Physical pixels, frame included.
  virtual Result<Position> outer_position() = 0;
  virtual Result<Size> outer_size() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;

  virtual Result<bool> is_focused() = 0;
  // Whether the display server's keyboard focus is on this window, whatever
  // the toolkit last heard: another program's keyboard grab (a key chord, an
  // open menu) reads as a focus loss to the toolkit, and focus news queued
  // behind a busy main loop reaches it late, while the focus stays here.
  virtual Result<bool> holds_input_focus() { return is_focused(); }
  // True while a pop-up of this window's own page is shown (the list of a
  // select, a context menu): a window of this process, transient for this
  // one, that takes the keyboard while it is open.
  virtual Result<bool> has_open_popup() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_always_on_top() = 0;
  virtual Result<void> set_always_on_top(bool on) = 0;
  virtual Result<void> set_skip_taskbar(bool skip) = 0;
  virtual Result<void> set_title(const std::string& title) = 0;
  // While on, pointer events pass through the window to what lies below.
  virtual Result<void> set_ignore_cursor_events(bool ignore) = 0;
  // Cuts a rectangle (logical pixels, relative to the window) out of the
  // window's shape, so the screen shows what lies below there, with or
  // without a compositor; nothing restores the whole window.
  virtual Result<void> set_shape_hole(const std::optional<ShapeHole>& hole) {
    (void)hole;
    return fail(ErrorCode::Unavailable, "window shapes are not supported here");
  }
  // Hides the window and returns once the display server has unmapped it,
  // so a screen capture right after it no longer holds the window.
  virtual Result<void> hide_and_sync() { return hide(); }
  // Puts a shown window on top of the other windows of its stacking layer
  // (two always-on-top windows stack by the order they were mapped in).
  virtual Result<void> raise() { return {}; }
  virtual Result<bool> is_maximized() = 0;
  virtual Result<void> toggle_maximize() = 0;
  // Lets the window manager move the window with the pressed pointer (for
  // pages that draw their own title bar).
  virtual Result<void> start_dragging() = 0;

  // Paints the picture natively under the page, stretched over the window
  // and darkened by black at the shade's opacity (0: as it is): it shows
  // wherever the page is transparent or has not painted yet, so a window
  // shown before its first frame shows it instead of an empty frame. Null
  // removes it.
  virtual Result<void> set_backdrop(std::shared_ptr<const Backdrop> backdrop, double shade = 0.0) {
    (void)backdrop;
    (void)shade;
    return {};
  }

  // Hands the pixels to the page's process under a name: the page reads
  // their RGBA rows by that name through tarvioReadPixels(name, into,
  // firstRow), which fills the Uint8ClampedArray `into` with whole rows and
  // returns how many. Sent before any answer the page gets after this call.
  // The page keeps them until it has read the last row, it closes or the
  // next pixels come.
  virtual Result<void> share_pixels(const std::string& name, std::shared_ptr<const SharedPixels> pixels) {
    (void)name;
    (void)pixels;
    return fail(ErrorCode::Unavailable, "pixels cannot be shared here");
  }

  // Runs script in the page; the result is not read. Fails only when the
  // window is gone.
  virtual Result<void> eval(const std::string& script) = 0;
  // Has the page's script thread run an empty script: `answered` runs on the
  // main thread once it has, and never when the page does not get to it (a
  // script that does not return, a web process that is gone) or the window
  // goes first. Shows that the page still runs, however slowly.
  virtual Result<void> probe_page(std::function<void()> answered) {
    (void)answered;
    return fail(ErrorCode::Unavailable, "pages cannot be probed here");
  }
  // For a window built with hold_input_until_ready: the page handles input
  // now. What was held goes on to it in order; later input no longer waits.
  virtual Result<void> accept_input() { return {}; }
  // Page URL now shown; empty before the first load starts.
  virtual Result<std::string> url() = 0;

  // Cuts the window down to these rectangles (logical pixels relative to the
  // window): it is drawn and takes the pointer only there (X Shape bounding
  // shape). None restores the whole window. For transparent windows whose
  // page moves things: what the page took away may stay drawn in the window
  // (see AlphaRect), and without a compositor transparent pixels paint black.
  virtual Result<void> set_shape(const std::optional<std::vector<Rect>>& rects) {
    (void)rects;
    return fail(ErrorCode::Unavailable, "window shapes are not supported");
  }
  // Shows a transparent window's page at these alphas (see AlphaRect); empty:
  // as the page draws itself. Only where the screen composites: elsewhere
  // nothing can show through, and the rectangles wait for a compositor.
  virtual Result<void> set_alpha_rects(const std::vector<AlphaRect>& rects) {
    (void)rects;
    return fail(ErrorCode::Unavailable, "window alphas are not supported");
  }
  // Draws these shadows around parts of a transparent window's page (see
  // BoxShadow); keep_clear: where the page shows things of its own that no
  // shadow may cover. Empty: none. The window's shape (set_shape) must hold
  // each shadow's reach for it to show.
  virtual Result<void> set_box_shadows(const std::vector<BoxShadow>& shadows, const std::vector<Rect>& keep_clear) {
    (void)shadows;
    (void)keep_clear;
    return fail(ErrorCode::Unavailable, "window shadows are not supported");
  }
  // Tells this window apart from every other window of the process, also
  // from a later one with the same label. Never 0 for a real window.
  virtual std::uint64_t instance_id() const { return 0; }
};

enum class WindowEventKind { Focused, Destroyed, CloseRequested };

// Delivered on the main thread. For CloseRequested the handler may set
// prevent_close, and the window then stays.
struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Focused;
  bool focused = false;
  // The sending window's instance_id(): a report about a window that has
  // since been replaced under the same label can be told apart.
  std::uint64_t instance = 0;
  mutable bool prevent_close = false;
};

}  // namespace platform
