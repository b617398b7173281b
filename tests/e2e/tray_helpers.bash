# Shared by the hotkey and tray-menu end-to-end scripts (sourced after lib.sh).
HOLD_KEY="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/hold-key/hold_key"
BUILT_PAGES="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/pages/dist"

need_tool() {
  command -v "$1" >/dev/null || fail "$1 is missing: install the Debian package $2"
}

# The tray-menu window id, when it is mapped.
menu_window() { xdotool search --onlyvisible --name '^tray-menu$' 2>/dev/null | head -n 1; }
menu_shown() { [ -n "$(menu_window)" ]; }
menu_hidden() { [ -z "$(menu_window)" ]; }

# geometry <id>: sets X, Y, WIDTH, HEIGHT.
geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }

# Starts trayer as the notification-area host: a 32 x 32 panel at the top
# left, so the icon sits under (16, 16).
start_tray_host() {
  need_tool trayer trayer
  trayer --edge top --align left --widthtype pixel --width 32 --height 32 --SetDockType false \
    >"$e2e_workdir/trayer.log" 2>&1 &
  tray_host_pid=$!
}

# Right-clicks the icon until the menu maps (the icon embeds a moment after
# the program starts).
open_menu_from_icon() {
  for _ in $(seq 1 60); do
    xdotool mousemove 16 16 click 3
    if wait_for 1 menu_shown; then return 0; fi
  done
  return 1
}

# The settings window; the tray icon's window carries the same name, so take
# the big one.
settings_window() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Tarvio$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"
    if [ "${WIDTH:-0}" -gt 200 ]; then echo "$id"; return; fi
  done
}
