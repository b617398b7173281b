#!/usr/bin/env bash
# A snip whose page is held up, as on a machine too busy to run it: the web
# process is stopped (SIGSTOP) from before F1 until 8 s after it, longer than
# the page may stay silent (5 s).
#  1. The overlay still shows the frozen screen at its reveal deadline; a drag
#     and Ctrl+C made there, before the page runs, are kept for it: once the
#     process goes on, exactly the dragged rectangle lands on the clipboard.
#  2. The watchdog does not close the live page: no "watchdog-force-finish",
#     no message box.
# Then a page that is gone for good: its web process is killed during a snip.
# The snip ends at once and the user is told; the next F1 snips again.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
need_tool xdotool xdotool
need_tool xclip xclip
need_tool ps procps

start_app_for_snips
# The program's own web processes (its pages share them), never another's.
web_processes() { ps -o pid=,comm= --ppid "$app_pid" | awk '$2 ~ /^WebKitWebProc/ {print $1}'; }
[ -n "$(web_processes)" ] || fail "the program runs no web process"
stopped=""
trap '[ -z "$stopped" ] || kill -CONT $stopped 2>/dev/null; e2e_cleanup' EXIT

x=300 y=200 w=640 h=420
xdotool mousemove 60 60
stopped="$(web_processes | paste -sd' ')"
# shellcheck disable=SC2086 # one word per process
kill -STOP $stopped
pressed=$SECONDS
xdotool key F1
wait_for 30 report_has '"event":"overlay-revealed"' || fail "the overlay was not shown at its deadline"
report_has '"event":"overlay-ready"' && fail "the page reported ready while its process was stopped"
drag "$x" "$y" $((x + w)) $((y + h))
xdotool key ctrl+c
while [ $((SECONDS - pressed)) -lt 8 ]; do sleep 0.2; done
# shellcheck disable=SC2086
kill -CONT $stopped
stopped=""
copied_or_closed() { clip_is "${w}x${h}" || report_has '"event":"watchdog-force-finish"'; }
wait_for 60 copied_or_closed || true
report_has '"event":"watchdog-force-finish"' && fail "the watchdog closed a page that was only held up"
clip_is "${w}x${h}" ||
  fail "the drag made before the page ran was lost: no ${w}x${h} PNG on the clipboard (it holds $(png_size "$e2e_workdir/clip.png" 2>/dev/null))"
wait_for 30 overlay_gone || fail "the overlay stayed after the copy"
report_has '"event":"snip-failure-told"' && fail "the user was told of a failure: $(grep '"event":"snip-failure-told"' "$e2e_workdir/report.jsonl")"

readies="$(count_of '"event":"overlay-ready"')"
xdotool key F1
wait_for 60 more_than '"event":"overlay-ready"' "$readies" || fail "the second F1 showed no overlay page"
# shellcheck disable=SC2046
kill -KILL $(web_processes)
wait_for 15 overlay_gone || fail "the overlay stayed after its web process was killed"
wait_for 15 report_has '"cause":"web-process-ended"' || fail "the snip did not end for its page's process"
wait_for 15 report_has '"event":"snip-failure-told"' || fail "the user was not told why the snip closed"
readies="$(count_of '"event":"overlay-ready"')"
xdotool key F1
wait_for 60 more_than '"event":"overlay-ready"' "$readies" || fail "F1 after the lost process showed no overlay page"
xdotool key Escape
wait_for 30 overlay_gone || fail "Escape left the overlay"
echo "snip_page_stalled: ok"
