#!/usr/bin/env bash
# With trayer as the notification area: a right click on the icon maps the
# "tray-menu" window beside the pointer with its page loaded (the page's size
# report resizes it to 292 wide), Escape and focus loss hide it, and the
# menu's Quit ends the program with exit code 0.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/tray_helpers.bash"
need_tool xdotool xdotool
[ -f "$BUILT_PAGES/tray-menu/index.html" ] || fail "the pages are not built at $BUILT_PAGES"

tray_host_pid=""
trap '[ -n "$tray_host_pid" ] && kill "$tray_host_pid" 2>/dev/null; e2e_cleanup' EXIT
start_tray_host
# The pages embedded in the program, as a user gets them.
start_app TARVIO_PAGES_DIR=
wait_for 60 report_has '"event":"ready"' || fail "no ready event"

# 1. Right click: mapped at the pointer, page loaded and fitted.
open_menu_from_icon || fail "a right click on the tray icon did not map the menu"
id="$(menu_window)"
# The page's height can equal the height the window is built with (314); the
# page's answer then shows as the watchdog leaving the window alone: a page
# that never reports gets its window rebuilt 3 s after the showing.
# On a loaded machine the page can miss that deadline: the menu then comes back
# in a new window, so each look follows the window that is mapped now.
fitted() {
  id="$(menu_window)"
  [ -n "$id" ] && geometry "$id" 2>/dev/null || return 1
  [ "$WIDTH" -eq 292 ] || return 1
  [ "$HEIGHT" -ne 314 ] && return 0
  sleep 4
  [ "$(menu_window)" = "$id" ]
}
wait_for 20 fitted || fail "the menu was not fitted by its page (${WIDTH}x${HEIGHT})"
geometry "$id"
# openbox keeps windows out of the panel's strut (32 pixels at the top).
[ "$X" -eq 16 ] && [ "$Y" -ge 16 ] && [ "$Y" -le 40 ] \
  || fail "the menu is at ($X, $Y), not beside the pointer at (16, 16)"
# TRAY_MENU_SHOT=<folder>: keeps a picture of the open menu for a look.
if [ -n "${TRAY_MENU_SHOT:-}" ]; then
  "${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/capture_dump/capture_dump" freeze "$TRAY_MENU_SHOT" >/dev/null
fi

# 2. Escape (the page asks to hide).
wait_for 10 bash -c "[ \"\$(xdotool getwindowfocus)\" = $id ]" || fail "the menu did not take the focus"
xdotool key Escape
wait_for 10 menu_hidden || fail "Escape did not hide the menu"
wait_for 10 app_log_has 'tray menu command action=hide' || fail "Escape did not send hide"

# 3. Focus loss: another window takes the focus.
open_menu_from_icon || fail "the menu did not open a second time"
settings="$(settings_window)"
[ -n "$settings" ] || fail "no settings window to move the focus to"
focus_window "$settings" || fail "the settings window never took the focus"
wait_for 10 menu_hidden || fail "focus loss did not hide the menu"

# 4. Quit from the menu: its last row.
open_menu_from_icon || fail "the menu did not open a third time"
id="$(menu_window)"
wait_for 20 fitted || fail "the menu was not fitted the third time"
geometry "$id"
xdotool mousemove $((X + 60)) $((Y + HEIGHT - ${QUIT_ROW_FROM_BOTTOM:-24})) click 1
for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "Quit did not end the program"
code=0
wait "$app_pid" || code=$?
app_pid=""
[ "$code" -eq 0 ] || fail "the program ended with code $code"
app_log_has 'tray menu command action=quit' || fail "no quit command in the log"
echo "tray_menu: ok"
