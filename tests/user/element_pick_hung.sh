#!/usr/bin/env bash
# A hover that rests gets its element, with every core busy: F1 with the
# pointer on the window of an application that hangs (stopped: its lookup
# takes a while and then fails), then, as soon as the snip shows, the hand
# moves on to another window's button and rests there. The hung window's
# lookup is still out when the pointer arrives; once it has failed, the
# window under the resting pointer is asked about without another move, and
# a click there picks the button. The real program outside test mode, real X
# input only.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}"
TEST_WINDOW="$BUILD/tools/uia_test_window/uia_test_window"
[ -x "$TEST_WINDOW" ] || fail "uia_test_window is not built at $TEST_WINDOW"
for need in xdotool:xdotool jq:jq; do
  command -v "${need%%:*}" >/dev/null || fail "${need%%:*} is missing: install the Debian package ${need#*:}"
done

fresh_accessibility_switch
busy_cores
"$TEST_WINDOW" "$e2e_workdir/hung.json" 100 200 &
hung_pid=$!
"$TEST_WINDOW" "$e2e_workdir/live.json" 700 200 &
live_pid=$!
trap 'kill -CONT "$hung_pid" 2>/dev/null; kill "$hung_pid" "$live_pid" "${busy_pids[@]}" 2>/dev/null || true; e2e_cleanup' EXIT
wait_for 60 test -s "$e2e_workdir/hung.json" || fail "the first window did not show"
wait_for 60 test -s "$e2e_workdir/live.json" || fail "the second window did not show"

start_app_as_user
settle_before_snip
read -r hx hy < <(jq -r '.button | "\(.x + .width / 2) \(.y + .height / 2)"' "$e2e_workdir/hung.json")
read -r bx by bw bh < <(jq -r '.button | "\(.x) \(.y) \(.width) \(.height)"' "$e2e_workdir/live.json")
cx=$((bx + bw / 2))
cy=$((by + bh / 2))
kill -STOP "$hung_pid"

xdotool mousemove "$hx" "$hy"
xdotool key F1
wait_for 30 report_has '"event":"overlay-ready"' || fail "F1: the overlay page never reported ready"
# The hand rests on the hung window a moment (its lookup starts), then
# flicks over to the button, in one go so that it arrives well before the
# hung lookup gives up.
xdotool mousemove_relative 1 0
sleep 0.3
flick=()
for step in 1 2 3 4 5; do
  flick+=(mousemove $((hx + (cx - hx) * step / 5)) $((hy + (cy - hy) * step / 5)) sleep 0.02)
done
xdotool "${flick[@]}"
# Resting: no move until the second window's elements are there.
tree_arrived() { report_any '.name == "perf" and (.detail.trees // 0) >= 1'; }
wait_for 30 tree_arrived || fail "the resting pointer never got the second window's elements"
xdotool mousedown 1 sleep 0.1 mouseup 1
wait_for 20 report_has '"name":"automation-click-probe"' || fail "no click probe"
probe="$(grep '"name":"automation-click-probe"' "$e2e_workdir/report.jsonl" | tail -n 1)"
jq -e --argjson x "$bx" --argjson y "$by" --argjson w "$bw" --argjson h "$bh" \
  '.detail.treeCached and .detail.covering[0].t == "ControlType.Button" and .detail.covering[0].x == $x and
   .detail.covering[0].y == $y and .detail.covering[0].w == $w and .detail.covering[0].h == $h' <<<"$probe" >/dev/null ||
  fail "the button at $bx,$by ${bw}x$bh is not the element under the click: $probe"
echo "element_pick_hung: ok"
