// SPDX-License-Identifier: MIT
// Global shortcuts on X11: a passive key grab on the root window for every
// combination, read through GDK's own connection so that the key events reach
// us on the main thread through a GDK event filter.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <fmt/format.h>

#include "platform/global_shortcuts.hpp"
#include "platform/gtk/gtk_internal.hpp"

namespace platform {
namespace {

KeySym keysym_for(const std::string& key) {
  if (key.size() == 1) {
    auto c = static_cast<unsigned char>(key[0]);
    if (c >= 'A' && c <= 'Z') return XK_a + (c - 'A');
    return c;  // Latin-1 keysyms equal the character for printable ASCII
  }
  if (key[0] == 'F' && key.size() <= 3 && key[1] >= '1' && key[1] <= '9') {
    return XK_F1 + std::stoi(key.substr(1)) - 1;
  }
  static const std::pair<const char*, KeySym> named[] = {
      {"Space", XK_space},         {"Enter", XK_Return},         {"Escape", XK_Escape},
      {"Tab", XK_Tab},             {"Backspace", XK_BackSpace},  {"Delete", XK_Delete},
      {"Insert", XK_Insert},       {"Home", XK_Home},            {"End", XK_End},
      {"PageUp", XK_Page_Up},      {"PageDown", XK_Page_Down},   {"ArrowUp", XK_Up},
      {"ArrowDown", XK_Down},      {"ArrowLeft", XK_Left},       {"ArrowRight", XK_Right},
      {"PrintScreen", XK_Print},   {"Pause", XK_Pause},
  };
  for (const auto& [name, sym] : named) {
    if (key == name) return sym;
  }
  return NoSymbol;
}

// The modifier bit (Mod1..Mod5) that carries one of the given keysyms in the
// server's modifier map, or `fallback` when none does.
unsigned modifier_mask_of(Display* display, std::initializer_list<KeySym> syms, unsigned fallback) {
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return fallback;
  unsigned found = 0;
  for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex && found == 0; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
      if (code == 0) continue;
      KeySym sym = XkbKeycodeToKeysym(display, code, 0, 0);
      for (KeySym wanted : syms) {
        if (sym == wanted) found = 1u << modifier;
      }
    }
  }
  XFreeModifiermap(map);
  return found != 0 ? found : fallback;
}

class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  // GDK's connection is not ours to share across threads: every call must come
  // from the thread that built this object, the main thread.
  void assert_main_thread() const {
    if (std::this_thread::get_id() != owner_) {
      std::fputs("global shortcuts used off the main thread\n", stderr);
      std::abort();
    }
  }

  X11GlobalShortcuts() {
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) return;
    gdk_display_ = gdk_display;
    display_ = GDK_DISPLAY_XDISPLAY(gdk_display);
    root_ = DefaultRootWindow(display_);
    alt_mask_ = modifier_mask_of(display_, {XK_Alt_L, XK_Alt_R, XK_Meta_L}, Mod1Mask);
    super_mask_ = modifier_mask_of(display_, {XK_Super_L, XK_Super_R}, Mod4Mask);
    num_lock_mask_ = modifier_mask_of(display_, {XK_Num_Lock}, Mod2Mask);
    // GDK asks for this too; without it a held key arrives as press/release pairs.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    gdk_window_add_filter(nullptr, &X11GlobalShortcuts::filter, this);
  }

  ~X11GlobalShortcuts() override {
    if (display_ == nullptr) return;
    gdk_window_remove_filter(nullptr, &X11GlobalShortcuts::filter, this);
    auto grabs = grabs_;
    for (const Grab& grab : grabs) ungrab_keys(grab);
  }

 protected:
  Result<void> grab_impl(const Accelerator& accelerator) override {
    assert_main_thread();
    if (display_ == nullptr) {
      return fail(ErrorCode::Unavailable, "global shortcuts need an X11 display");
    }
    KeySym sym = keysym_for(accelerator.key);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    if (code == 0) {
      return fail(ErrorCode::Unavailable,
                  fmt::format("no key for `{}` on this keyboard", accelerator.to_string()));
    }
    Grab grab{accelerator, code, x_modifiers(accelerator.modifiers), false};
    for (const Grab& held : grabs_) {
      if (held.code == grab.code && held.modifiers == grab.modifiers) {
        return fail(ErrorCode::Failed, fmt::format("`{}` is the same key as `{}`",
                                                   accelerator.to_string(), held.accelerator.to_string()));
      }
    }
    gdk_x11_display_error_trap_push(gdk_display_);
    for (unsigned variant : ignorable_variants()) {
      XGrabKey(display_, grab.code, grab.modifiers | variant, root_, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display_, False);
    int error = gdk_x11_display_error_trap_pop(gdk_display_);
    if (error != 0) {
      // Some variants may have been taken before the refusal: give them back.
      ungrab_keys(grab);
      if (error == BadAccess) {
        return fail(ErrorCode::Unavailable,
                    fmt::format("`{}` is held by another program", accelerator.to_string()));
      }
      return fail(ErrorCode::Failed,
                  fmt::format("X error {} grabbing `{}`", error, accelerator.to_string()));
    }
    grabs_.push_back(grab);
    return {};
  }

  Result<void> ungrab_impl(const Accelerator& accelerator) override {
    assert_main_thread();
    for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
      if (it->accelerator == accelerator) {
        Grab grab = *it;
        grabs_.erase(it);
        ungrab_keys(grab);
        return {};
      }
    }
    return {};
  }

 private:
  struct Grab {
    Accelerator accelerator;
    KeyCode code;
    unsigned modifiers;
    bool down;
  };

  unsigned x_modifiers(std::uint8_t modifiers) const {
    unsigned mask = 0;
    if (modifiers & ModControl) mask |= ControlMask;
    if (modifiers & ModShift) mask |= ShiftMask;
    if (modifiers & ModAlt) mask |= alt_mask_;
    if (modifiers & ModSuper) mask |= super_mask_;
    return mask;
  }

  // Caps Lock and Num Lock change the modifier state without changing what
  // the user means, so each combination is grabbed with and without them.
  std::set<unsigned> ignorable_variants() const {
    return {0u, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
  }

  void ungrab_keys(const Grab& grab) {
    gdk_x11_display_error_trap_push(gdk_display_);
    for (unsigned variant : ignorable_variants()) {
      XUngrabKey(display_, grab.code, grab.modifiers | variant, root_);
    }
    XSync(display_, False);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_);
  }

  unsigned relevant_state(unsigned state) const {
    return state & (ControlMask | ShiftMask | alt_mask_ | super_mask_);
  }

  GdkFilterReturn on_xevent(const XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease) return GDK_FILTER_CONTINUE;
    if (event.xkey.window != root_) return GDK_FILTER_CONTINUE;
    for (Grab& grab : grabs_) {
      if (grab.code != event.xkey.keycode) continue;
      if (event.type == KeyPress) {
        if (grab.modifiers != relevant_state(event.xkey.state)) continue;
        if (grab.down) return GDK_FILTER_REMOVE;  // auto-repeat of a held key
        grab.down = true;
        // GDK never sees this event, yet it is the user's latest action:
        // windows shown and focused in answer to it carry its time, which
        // is what lets a window manager's focus-stealing prevention give
        // them the focus.
        gtk::note_user_time(static_cast<std::uint32_t>(event.xkey.time));
        Accelerator accelerator = grab.accelerator;
        deliver(accelerator, ShortcutState::Pressed);
        return GDK_FILTER_REMOVE;
      }
      // The modifiers may be let go before the key, so a release matches by
      // key alone.
      if (!grab.down) continue;
      grab.down = false;
      Accelerator accelerator = grab.accelerator;
      deliver(accelerator, ShortcutState::Released);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    return static_cast<X11GlobalShortcuts*>(self)->on_xevent(*static_cast<XEvent*>(xevent));
  }

  GdkDisplay* gdk_display_ = nullptr;
  Display* display_ = nullptr;
  ::Window root_ = 0;
  unsigned alt_mask_ = Mod1Mask;
  unsigned super_mask_ = Mod4Mask;
  unsigned num_lock_mask_ = Mod2Mask;
  std::vector<Grab> grabs_;
  std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace

std::unique_ptr<GlobalShortcuts> create_global_shortcuts() {
  return std::make_unique<X11GlobalShortcuts>();
}

}  // namespace platform
