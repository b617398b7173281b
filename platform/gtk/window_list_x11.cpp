// SPDX-License-Identifier: MIT
// Top-level windows from the window manager's stacking list (EWMH), or from
// the root's children when no window manager runs. Windows may vanish while
// we read them; their errors are trapped and they come back without a frame.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/gtk/x11_connection.hpp"
#include "platform/window_list.hpp"

namespace platform {
namespace {

// Builds a front-to-back list of window descriptions over one X connection, opened on the first
// call and then kept. top_level_windows settles the order, reads the current desktop and passes
// each window to describe, which fills the facts step by step and returns early with what it has
// when a window is gone. Whether a stacking list was found decides where the order comes from, how
// override-redirect windows are classed and how the frame is measured.
struct Atoms {
  explicit Atoms(Display* d)
      : client_list_stacking(x11::atom(d, "_NET_CLIENT_LIST_STACKING")),
        wm_pid(x11::atom(d, "_NET_WM_PID")),
        wm_state(x11::atom(d, "_NET_WM_STATE")),
        state_hidden(x11::atom(d, "_NET_WM_STATE_HIDDEN")),
        state_skip_taskbar(x11::atom(d, "_NET_WM_STATE_SKIP_TASKBAR")),
        wm_desktop(x11::atom(d, "_NET_WM_DESKTOP")),
        current_desktop(x11::atom(d, "_NET_CURRENT_DESKTOP")),
        frame_extents(x11::atom(d, "_NET_FRAME_EXTENTS")),
        window_type(x11::atom(d, "_NET_WM_WINDOW_TYPE")),
        type_desktop(x11::atom(d, "_NET_WM_WINDOW_TYPE_DESKTOP")),
        type_dock(x11::atom(d, "_NET_WM_WINDOW_TYPE_DOCK")),
        type_normal(x11::atom(d, "_NET_WM_WINDOW_TYPE_NORMAL")),
        type_dialog(x11::atom(d, "_NET_WM_WINDOW_TYPE_DIALOG")) {}
  Atom client_list_stacking, wm_pid, wm_state, state_hidden, state_skip_taskbar, wm_desktop,
      current_desktop, frame_extents, window_type, type_desktop, type_dock, type_normal, type_dialog;
};

class X11WindowList final : public WindowList {
 public:
  std::vector<WindowFacts> top_level_windows(std::size_t limit) override {
    std::vector<WindowFacts> out;
    // A failed open leaves the pointer null, so this call returns an empty list and the next one
    // tries again.
    if (!display_) display_ = x11::open_display();
    if (!display_) return out;
    Display* d = display_.get();
    Atoms atoms(d);
    Window root = DefaultRootWindow(d);
    x11::ErrorTrap trap(d);

    auto stacking = x11::long_property(d, root, atoms.client_list_stacking, XA_WINDOW);
    const bool managed = !stacking.empty();
    std::vector<Window> order(stacking.begin(), stacking.end());
    if (!managed) order = root_children(d, root);
    std::reverse(order.begin(), order.end());  // both lists are bottom first

    auto current = x11::long_property(d, root, atoms.current_desktop, XA_CARDINAL);
    std::optional<unsigned long> current_desktop;
    if (!current.empty()) current_desktop = current[0];

    for (Window w : order) {
      // The order is topmost first by now, so the limit cuts off windows at the back.
      if (out.size() >= limit) break;
      out.push_back(describe(d, root, w, atoms, managed, current_desktop));
    }
    return out;
  }

 private:
  static std::vector<Window> root_children(Display* d, Window root) {
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(d, root, &root_return, &parent, &children, &count) && children)
      out.assign(children, children + count);
    if (children) XFree(children);
    return out;
  }

  static WindowFacts describe(Display* d, Window root, Window w, const Atoms& atoms, bool managed,
                              std::optional<unsigned long> current_desktop) {
    WindowFacts facts;
    facts.handle = w;
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint)) {
      if (hint.res_class) facts.class_name = hint.res_class;
      facts.own_marker = (hint.res_name && std::strcmp(hint.res_name, kOwnWindowClass) == 0) ||
                         facts.class_name == kOwnWindowClass;
      // Xlib allocates the two strings separately, so each is freed on its own, after the copy and
      // comparison above.
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes)) return facts;  // gone: not visible, no frame
    facts.visible = attributes.map_state == IsViewable;
    if (!managed && attributes.override_redirect) facts.kind = WindowKind::Tool;

    auto pid = x11::long_property(d, w, atoms.wm_pid, XA_CARDINAL);
    if (!pid.empty()) facts.pid = std::int64_t(pid[0]);

    for (unsigned long state : x11::long_property(d, w, atoms.wm_state, XA_ATOM)) {
      if (state == atoms.state_hidden) facts.cloaked = true;
      if (state == atoms.state_skip_taskbar && facts.kind == WindowKind::Normal) facts.kind = WindowKind::Tool;
    }
    auto desktop = x11::long_property(d, w, atoms.wm_desktop, XA_CARDINAL);
    // EWMH uses 0xFFFFFFFF for a window on all desktops, which is never cloaked here. With desktop
    // 0 current, a window on desktop 2 is cloaked; without a known current desktop the test is
    // skipped.
    if (!desktop.empty() && current_desktop && desktop[0] != 0xFFFFFFFFul && desktop[0] != *current_desktop)
      facts.cloaked = true;  // on another workspace

    auto types = x11::long_property(d, w, atoms.window_type, XA_ATOM);
    // Only the first type listed counts, and it overrides the kind set above. Normal and dialog
    // leave that kind alone, so a dialog that skips the taskbar stays a Tool.
    if (!types.empty()) {
      Atom type = types[0];
      if (type == atoms.type_desktop) facts.kind = WindowKind::Desktop;
      else if (type == atoms.type_dock) facts.kind = WindowKind::Dock;
      else if (type != atoms.type_normal && type != atoms.type_dialog) facts.kind = WindowKind::Tool;
    }

    // A window manager may have put the window inside a frame window, which makes the position in
    // its attributes relative to that frame; translating its origin gives root coordinates in
    // either case.
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child)) return facts;
    WindowBounds frame{x, y, attributes.width, attributes.height};
    if (managed) {
      auto extents = x11::long_property(d, w, atoms.frame_extents, XA_CARDINAL);
      // A client area of 800x600 at (100,130) with extents 1, 1, 30, 1 gives a frame of 802x631 at
      // (99,100). Without exactly four values the bare client area is kept.
      if (extents.size() == 4) {  // left, right, top, bottom
        frame.x -= std::int64_t(extents[0]);
        frame.y -= std::int64_t(extents[2]);
        frame.width += std::int64_t(extents[0] + extents[1]);
        frame.height += std::int64_t(extents[2] + extents[3]);
      }
    } else {
      // The translated origin lies inside the X border, and the size leaves the border out. With a
      // border of 2, a 200x100 window at (50,60) becomes 204x104 at (48,58).
      frame.x -= attributes.border_width;
      frame.y -= attributes.border_width;
      frame.width += 2 * attributes.border_width;
      frame.height += 2 * attributes.border_width;
    }
    facts.frame = frame;
    return facts;
  }

  x11::DisplayPtr display_;
};

}  // namespace

std::unique_ptr<WindowList> create_window_list() { return std::make_unique<X11WindowList>(); }

}  // namespace platform
