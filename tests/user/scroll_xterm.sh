#!/usr/bin/env bash
# A scrolling capture of a terminal: xterm after `seq 1 3000`, its history
# scrolled to the top, then down by the wheel (xterm redraws its lines as it
# scrolls, so frames may catch it halfway). The truth is the same terminal
# photographed standing still every four clicks and joined where the
# pictures overlap. No torn, lost or doubled row may reach the result.
# The capture ends by itself once the terminal stands still; Escape copies.
# SCROLL_BUSY=1 runs it with every core busy.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/scroll_lib.bash"
need_tool xterm xterm

[ "${SCROLL_BUSY:-0}" = 1 ] && busy_cores
start_app_as_user
wait_for 90 report_has '"event":"ready"' || fail "no ready event"

xterm -geometry 90x45+0+0 -sl 5000 -title scroll-term -e sh -c 'seq 1 3000; exec sleep 600' &
term_pid=$!
trap 'kill "$term_pid" 2>/dev/null || true; kill "${busy_pids[@]}" 2>/dev/null || true; e2e_cleanup' EXIT
term_window() { xdotool search --onlyvisible --name '^scroll-term$' 2>/dev/null | head -n 1; }
term_shown() { [ -n "$(term_window)" ]; }
wait_for 30 term_shown || fail "xterm did not show"
window="$(term_window)"
sleep 1
to_top() { xdotool mousemove 200 200; for _ in $(seq 1 8); do xdotool click --repeat 100 --delay 2 4; done; sleep 0.5; }
to_top
read -r vx vy < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
page_masks='[]'
clicks=100

scroll_start_capture 4 4 480 500
xdotool mousemove $((vx + 200)) $((vy + 200))
wheel=()
for _ in $(seq 1 "$clicks"); do wheel+=(click 5 sleep "0.0$((60 + RANDOM % 40))"); done
xdotool "${wheel[@]}"
# Once the terminal has stood still a moment after the wheel, the capture
# ends by itself; Escape then copies it.
wait_for 30 scroll_delivered || fail "the capture did not end once the terminal stood still"
scroll_copy_once

# The truth: the same stretch of history, standing still every four clicks.
wait_for 10 overlay_gone || true
to_top
xdotool mousemove $((vx + 200)) $((vy + 200))
shots=()
for i in $(seq 0 4 "$clicks"); do
  mkdir -p "$e2e_workdir/rest$i"
  "$capture_dump" freeze "$e2e_workdir/rest$i" >/dev/null 2>&1 || fail "no screen to photograph"
  shots+=("$(ls "$e2e_workdir/rest$i"/display-*.png | head -n 1)")
  xdotool click --repeat 4 --delay 150 5
  sleep 0.4
done
truth_height="$(node "$scroll_here/scroll_rest_truth.mjs" $((vx + 4)) $((vy + 4)) 480 500 "$e2e_workdir/truth.png" "${shots[@]}")" ||
  fail "the terminal's still pictures do not join"
node "$scroll_here/scroll_compare.mjs" "$e2e_workdir/clip.png" "$e2e_workdir/truth.png" 0 0 480 "$truth_height" '[]' ||
  fail "the copied picture is not the terminal's history"
echo "scroll_xterm: ok"
