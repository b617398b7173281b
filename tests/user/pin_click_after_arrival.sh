#!/usr/bin/env bash
# A click that follows the pointer onto a pin within 20 ms reaches the pin,
# not the window beneath it, under openbox with xcompmgr: the pin's window
# lets the pointer through beside its pins and must switch as the pointer
# comes, before the click. Five approaches from five sides, on this machine
# as it is and again with every core busy; last, a click beside the pin
# reaches the window beneath (the check is not blind).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
for tool in xsetroot:x11-xserver-utils xdotool:xdotool xev:x11-utils jq:jq; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} missing: install ${tool#*:}"
done

xsetroot -solid '#204060'
start_compositor xcompmgr
start_app_as_user
settle_before_snip

# F1, a drag and Enter copy (100, 100) 300×200; F3 pins the copy over its
# place.
snip_copy 100 100 400 300
xdotool key F3
wait_for 30 report_has '"event":"pin-created"' || fail "F3 made no pin"
grep '"event":"pin-created"' "$e2e_workdir/report.jsonl" | jq -e '.bounds == {x: 100, y: 100, width: 300, height: 200}' >/dev/null \
  || fail "the pin is not at (100, 100) 300×200: $(grep '"event":"pin-created"' "$e2e_workdir/report.jsonl")"
host_visible() { xdotool search --onlyvisible --name '^pin-host$' >/dev/null 2>&1; }
wait_for 10 host_visible || fail "no pin-host window"
wait_for 30 report_has '"event":"pin-host-ready"' || fail "the pin's page never said it was ready"

# The window beneath covers the pin and more on every side.
xev -geometry 500x400+40+60 -name beneath -event button >"$e2e_workdir/beneath.log" 2>&1 &
beneath_pid=$!
trap 'kill $beneath_pid "${busy_pids[@]}" 2>/dev/null || true; e2e_cleanup' EXIT
beneath_mapped() { xdotool search --onlyvisible --name '^beneath$' >/dev/null 2>&1; }
wait_for 10 beneath_mapped || fail "the window beneath did not appear"
sleep 1
clicks_beneath() { grep -c 'ButtonPress' "$e2e_workdir/beneath.log" || true; }

# passes_pointer: the last decision of the pin's window lets the pointer pass.
passes_pointer() {
  grep '"event":"shared-host-mouse-ignore"' "$e2e_workdir/report.jsonl" | tail -n 1 | grep -q '"ignored":true'
}
# approach <from-x> <from-y> <to-x> <to-y> <label>: the pointer rests beside
# the pin over the window beneath, then jumps onto the pin and clicks 20 ms
# later.
approach() {
  local activations
  xdotool mousemove "$1" "$2"
  wait_for 5 passes_pointer || fail "the pin's window still takes the pointer at ($1, $2), beside the pin ($5)"
  sleep 0.3
  activations="$(count_of '"event":"shared-pin-activated"')"
  xdotool mousemove "$3" "$4" sleep 0.02 click 1
  wait_for 5 more_than '"event":"shared-pin-activated"' "$activations" \
    || fail "a click 20 ms after the pointer came from ($1, $2) to ($3, $4) did not reach the pin ($5)"
  [ "$(clicks_beneath)" -eq 0 ] \
    || fail "a click 20 ms after the pointer came from ($1, $2) to ($3, $4) reached the window beneath ($5)"
}
five_approaches() {
  approach 70 200 150 200 "from the left, $1"
  approach 250 90 250 150 "from above, $1"
  approach 460 200 350 200 "from the right, $1"
  approach 250 360 250 250 "from below, $1"
  approach 70 90 130 130 "from the top left, $1"
}

five_approaches "this machine as it is"
busy_cores
trap 'kill $beneath_pid "${busy_pids[@]}" 2>/dev/null || true; e2e_cleanup' EXIT
sleep 1
five_approaches "every core busy"

# Beside the pin the same click reaches the window beneath.
xdotool mousemove 460 360 sleep 0.5 click 1
got_click() { [ "$(clicks_beneath)" -gt 0 ]; }
wait_for 5 got_click || fail "a click beside the pin at (460, 360) did not reach the window beneath"
echo "a click right after the pointer came onto the pin: ok"
