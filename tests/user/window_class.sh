#!/usr/bin/env bash
# What the desktop sees of the program's windows, as a user starts it: every
# window it maps (the preferences window and the tray icon in a notification
# area at start, a snip's overlay after F1) carries the WM_CLASS "tarvio",
# "Tarvio", and the tarvio: link handler's
# desktop file names that class as StartupWMClass, so the desktop ties the
# windows to the program.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
need_tool xprop x11-utils
need_tool xdotool xdotool

start_tray_host
start_app_as_user
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
handler="$e2e_workdir/home/.local/share/applications/tarvio_app-tarvio-handler.desktop"
wait_for 20 test -s "$handler" || fail "the tarvio: handler was not registered"
grep -qx 'StartupWMClass=Tarvio' "$handler" || fail "the handler names no StartupWMClass: $(cat "$handler")"

# check_windows <what>: each mapped window of the program, and the count.
check_windows() {
  local id class count=0
  for id in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    class="$(xprop -id "$id" WM_CLASS 2>/dev/null)"
    [ "$class" = 'WM_CLASS(STRING) = "tarvio", "Tarvio"' ] \
      || fail "$1: window $id ($(xdotool getwindowname "$id" 2>/dev/null)) has $class"
    count=$((count + 1))
  done
  [ "$count" -gt 0 ] || fail "$1: no mapped window of the program"
}

settings_shown() { xdotool search --onlyvisible --name '^Tarvio$' >/dev/null 2>&1; }
wait_for 60 settings_shown || fail "the preferences window never showed"
# The tray icon's window, embedded in the notification area: as small as
# the panel, and named as the program.
icon_window() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Tarvio$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"
    if [ "${WIDTH:-999}" -le 32 ]; then echo "$id"; return 0; fi
  done
  return 1
}
wait_for 60 icon_window >/dev/null || fail "the tray icon never showed in the notification area"
icon_class="$(xprop -id "$(icon_window)" WM_CLASS)"
[ "$icon_class" = 'WM_CLASS(STRING) = "tarvio", "Tarvio"' ] || fail "the tray icon has $icon_class"
check_windows "at start"

xdotool key F1
wait_for 60 report_has '"event":"overlay-revealed"' || fail "F1 opened no overlay"
wait_for 10 overlay_mapped || fail "no visible overlay window"
check_windows "during a snip"
overlay_class="$(xprop -id "$(xdotool search --onlyvisible --name '^overlay$' | head -n 1)" WM_CLASS)"
[ "$overlay_class" = 'WM_CLASS(STRING) = "tarvio", "Tarvio"' ] || fail "the overlay has $overlay_class"
xdotool key Escape
wait_for 10 overlay_gone || fail "Escape did not end the snip"
echo "window_class: ok"
