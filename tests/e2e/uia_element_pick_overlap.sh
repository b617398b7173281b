#!/usr/bin/env bash
# Element picking where windows overlap: a large GTK window on top of a
# smaller one that sticks out to its right. The pointer first rests on the
# visible part of the lower window (its elements arrive), then moves onto the
# top window, over a place where the lower window's button lies hidden. What
# is outlined, clicked and copied there belongs to the top window: its
# rectangle is the window the page asked about, and the element under the
# pointer lies inside it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}"
TEST_WINDOW="$BUILD/tools/uia_test_window/uia_test_window"
CAPTURE_DUMP="$BUILD/tools/capture_dump/capture_dump"
[ -x "$TEST_WINDOW" ] || fail "uia_test_window is not built at $TEST_WINDOW"
[ -x "$CAPTURE_DUMP" ] || fail "capture_dump is not built at $CAPTURE_DUMP"
for need in xdotool:xdotool jq:jq xclip:xclip xprop:x11-utils xwininfo:x11-utils node:nodejs; do
  command -v "${need%%:*}" >/dev/null || fail "${need%%:*} is missing: install the Debian package ${need#*:}"
done

"$TEST_WINDOW" "$e2e_workdir/lower.json" 650 250 300 200 &
lower_pid=$!
wait_for 20 test -s "$e2e_workdir/lower.json" || fail "the lower window did not show"
"$TEST_WINDOW" "$e2e_workdir/top.json" 100 100 700 400 &
top_pid=$!
trap 'kill "$lower_pid" "$top_pid" 2>/dev/null || true; e2e_cleanup' EXIT
wait_for 20 test -s "$e2e_workdir/top.json" || fail "the top window did not show"
top_xid="$(jq -r .xid "$e2e_workdir/top.json")"
focus_window "$top_xid" || fail "the top window did not come to the front"
sleep 1

# frame XID: "x,y,width,height" of the window with the window manager's frame.
frame() {
  local x y w h l r t b
  read -r x y w h < <(client_geometry "$1")
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  echo "$((x - ${l:-0})),$((y - ${t:-0})),$((w + ${l:-0} + ${r:-0})),$((h + ${t:-0} + ${b:-0}))"
}
top_frame="$(frame "$top_xid")"
lower_frame="$(frame "$(jq -r .xid "$e2e_workdir/lower.json")")"
IFS=, read -r tx ty tw th <<<"$top_frame"
IFS=, read -r lx ly lw lh <<<"$lower_frame"
[ $((lx + lw)) -gt $((tx + tw)) ] && [ "$((tw * th))" -gt "$((lw * lh))" ] ||
  fail "the lower window ($lower_frame) must be smaller and stick out of the top one ($top_frame)"
# The lower window's button, partly under the top window.
read -r bx by bw bh < <(jq -r '.button | "\(.x) \(.y) \(.width) \(.height)"' "$e2e_workdir/lower.json")
px=$(((bx + tx + tw) / 2))
py=$((by + bh / 2))
[ "$px" -gt "$bx" ] && [ "$px" -lt $((tx + tw)) ] || fail "no place of the top window over the lower window's button"
mkdir -p "$e2e_workdir/before"
"$CAPTURE_DUMP" freeze "$e2e_workdir/before" || fail "capture_dump freeze failed"
screen_png="$(ls "$e2e_workdir"/before/display-*.png | head -1)"

start_app TARVIO_PAGES_DIR= E2E_OVERLAY_ON_SCREEN=1 E2E_AUTOSNIP=1 \
  E2E_OVERLAY_REVEAL_MS=30000 E2E_FROZEN_WAIT_MS=30000 E2E_WATCHDOG_MS=60000
wait_for 60 report_has '"event":"overlay-revealed"' || fail "no overlay-revealed"
wait_for 10 overlay_mapped || fail "no visible overlay window"

trees() { jq -s '[.[] | select(.name == "perf") | .detail.trees // 0] | max // 0' "$e2e_workdir/report.jsonl" 2>/dev/null; }
# The lower window's visible part first: its elements arrive.
for step in 0 1 2 3 4 5; do xdotool mousemove $((tx + tw + 40 + step * 4)) $((ly + lh / 2)) sleep 0.03; done
one_tree() { [ "$(trees)" -ge 1 ]; }
wait_for 20 one_tree || fail "no element tree for the lower window"
# Then onto the top window, over the lower window's hidden button.
for step in 0 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove $((tx + tw + 40 - (tx + tw + 40 - px) * step / 10)) "$py" sleep 0.03
done
two_trees() { [ "$(trees)" -ge 2 ]; }
wait_for 20 two_trees || fail "no element tree for the top window: the page kept asking about the lower one"
xdotool mousemove "$px" "$py" mousedown 1 sleep 0.1 mouseup 1
wait_for 10 report_has '"name":"automation-click-probe"' || fail "no click probe"
probe="$(grep '"name":"automation-click-probe"' "$e2e_workdir/report.jsonl" | tail -n 1)"
jq -e --arg key "$top_frame" '.detail.windowKey == $key and .detail.treeCached' <<<"$probe" >/dev/null ||
  fail "the pick is not the top window $top_frame with its elements: $probe"
read -r ex ey ew eh < <(jq -r '.detail.covering[0] | "\(.x) \(.y) \(.w) \(.h)"' <<<"$probe")
[ "$ex" -ge "$tx" ] && [ "$ey" -ge "$ty" ] && [ $((ex + ew)) -le $((tx + tw)) ] && [ $((ey + eh)) -le $((ty + th)) ] ||
  fail "the element under the pointer ($ex,$ey ${ew}x$eh) is not the top window's: $probe"

xdotool key Return
expect_copied "$ew" "$eh" "$screen_png" "$ex" "$ey"
echo "uia_element_pick_overlap: ok"
