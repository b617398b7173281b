#!/usr/bin/env bash
# Cancel on blur ends a snip only when the user went to another program.
#  1. F1 with the pointer over another program's window; once the overlay is
#     up, that program holds the keyboard for 1.5 s (as a key chord or an open
#     menu of another program does). The input focus stays on the overlay, so
#     the snip stays, and Ctrl+A, Ctrl+C then copy the whole screen.
#  2. Another window activated while a snip is up ends the snip.
# snip_focus_kept_<wm>.sh runs it under other window managers.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
need_tool xdotool xdotool
need_tool xclip xclip
need_tool xdpyinfo x11-utils
need_window_manager "${focus_wm:-openbox}"

read -r W H < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
start_app_for_snips
"$SNIP_PROBE" hold-focus >"$e2e_workdir/holder.log" 2>&1 &
holder_pid=$!
trap 'kill "$holder_pid" 2>/dev/null || true; e2e_cleanup' EXIT
holder() { xdotool search --onlyvisible --name '^focus-holder$' 2>/dev/null | head -n 1; }
wait_for 20 holder >/dev/null || fail "the other program's window did not show"
focus_window "$(holder)" || fail "the other program did not get the focus"

overlay_active() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "overlay" ]; }

xdotool mousemove 400 350
xdotool key F1
wait_for 60 report_has '"event":"overlay-ready"' || fail "F1 showed no overlay page"
wait_for 30 overlay_active || fail "the overlay did not take the focus"
"$SNIP_PROBE" grab-keys 1500 >/dev/null || fail "the other program could not take the keyboard"
# Cancel on blur looks 600 ms after a focus loss; give it two looks.
sleep 1.5
overlay_mapped || fail "the snip ended while the overlay held the focus: $(app_log_has 'cancel on blur' && echo 'cancel on blur')"
xdotool key ctrl+a ctrl+c
wait_for 30 clip_is "${W}x$H" || fail "Ctrl+A, Ctrl+C copied no ${W}x$H PNG after the grab"
wait_for 30 overlay_gone || fail "the overlay stayed after the copy"

readies="$(count_of '"event":"overlay-ready"')"
xdotool key F1
wait_for 60 more_than '"event":"overlay-ready"' "$readies" || fail "the second F1 showed no overlay page"
wait_for 30 overlay_active || fail "the second overlay did not take the focus"
xdotool windowactivate "$(holder)"
wait_for 15 overlay_gone || fail "the snip stayed after the user went to another program"
wait_for 15 app_log_has "cancel on blur" || fail "the snip ended, but not by cancel on blur"
echo "snip_focus_kept: ok"
