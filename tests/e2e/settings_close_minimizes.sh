#!/usr/bin/env bash
# A window-manager close (Alt+F4 in openbox) of the preferences window
# minimizes it instead of destroying it, like its own close button.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

start_app
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
# The tray icon's window carries the same name: the settings window is the
# big one.
find_settings() {
  local id
  for id in $(xdotool search --name '^Tarvio$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"
    if [ "${WIDTH:-0}" -gt 200 ]; then echo "$id"; return; fi
  done
}
settings_present() { [ -n "$(find_settings)" ]; }
wait_for 60 settings_present || fail "no settings window"
window="$(find_settings)"
wait_for 30 bash -c "xprop -id $window WM_STATE | grep -q Normal" || fail "settings window never mapped"
focus_window "$window" || fail "the settings window never took the focus"
xdotool key --clearmodifiers alt+F4
iconic() { xprop -id "$window" WM_STATE 2>/dev/null | grep -q Iconic; }
wait_for 30 iconic || fail "settings window was not minimized: $(xprop -id "$window" WM_STATE 2>&1)"
[ "$(find_settings)" = "$window" ] || fail "settings window was destroyed"
kill -0 "$app_pid" || fail "the application ended"
echo "settings_close_minimizes: ok"
