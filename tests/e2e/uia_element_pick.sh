#!/usr/bin/env bash
# Picking a user-interface element of another application in a real snip: a
# GTK window with a button and an entry sits on the screen; the program
# switches the accessibility bus on as it starts and keeps it on through the
# snip, the overlay (real page, real X input) asks for the elements of the
# window under the pointer, highlights the button, and a click and Enter copy
# exactly the button's rectangle. The program's end switches the bus off
# again.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}"
TEST_WINDOW="$BUILD/tools/uia_test_window/uia_test_window"
[ -x "$TEST_WINDOW" ] || fail "uia_test_window is not built at $TEST_WINDOW"
[ -x "$BUILD/apps/tarvio_app/tarvio_uia_helper" ] || fail "tarvio_uia_helper is not built next to tarvio_app"
for tool in xdotool jq xclip dbus-send; do command -v "$tool" >/dev/null || fail "$tool missing"; done

a11y() {
  dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus "$@"
}
a11y_enabled() { a11y org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled | grep -q 'boolean true'; }
a11y_disabled() { a11y org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled | grep -q 'boolean false'; }
a11y org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:false >/dev/null \
  || fail "the accessibility bus did not start (package at-spi2-core)"
a11y_disabled || fail "the accessibility switch did not turn off"

"$TEST_WINDOW" "$e2e_workdir/window.json" 240 200 &
window_pid=$!
trap 'kill $window_pid 2>/dev/null || true; e2e_cleanup' EXIT
wait_for 20 test -s "$e2e_workdir/window.json" || fail "the test window did not show"

start_app TARVIO_PAGES_DIR= E2E_OVERLAY_ON_SCREEN=1 E2E_AUTOSNIP=1 \
  E2E_OVERLAY_REVEAL_MS=30000 E2E_FROZEN_WAIT_MS=30000 E2E_WATCHDOG_MS=60000
wait_for 60 report_has '"event":"overlay-revealed"' || fail "no overlay-revealed"
wait_for 10 overlay_mapped || fail "no visible overlay window"
a11y_enabled || fail "the program did not switch the accessibility bus on"

# The window has settled by now: its button, in screen (= display) pixels.
read -r bx by bw bh < <(jq -r '.button | "\(.x) \(.y) \(.width) \(.height)"' "$e2e_workdir/window.json")
cx=$((bx + bw / 2))
cy=$((by + bh / 2))
# Paced like a hand, from the window's corner to the button's centre.
for step in 0 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove $((bx + 4 + (cx - bx - 4) * step / 10)) $((by + 4 + (cy - by - 4) * step / 10)) sleep 0.03
done
# The overlay reports its element trees with its timings once a second.
tree_arrived() { report_any '.name == "perf" and (.detail.trees // 0) >= 1'; }
wait_for 20 tree_arrived || fail "the overlay got no element tree"
# The test window's accessibility bridge may come up only after the program
# switched the bus on, so the first request may find no element yet; any
# other failure means neither the walk nor the helper worked.
other_fallback() { report_any '.event == "automation-element-fallback" and .reason != "no-element"'; }
other_fallback && fail "an element request failed"

xdotool mousemove "$cx" "$cy" mousedown 1 sleep 0.1 mouseup 1
wait_for 10 report_has '"name":"automation-click-probe"' || fail "no click probe"
probe="$(grep '"name":"automation-click-probe"' "$e2e_workdir/report.jsonl" | tail -n 1)"
jq -e --argjson x "$bx" --argjson y "$by" --argjson w "$bw" --argjson h "$bh" \
  '.detail.treeCached and any(.detail.covering[]; .t == "ControlType.Button" and .x == $x and .y == $y and .w == $w and .h == $h)' \
  <<<"$probe" >/dev/null || fail "the button at $bx,$by ${bw}x$bh is not among the elements under the click: $probe"
xdotool key Return

clip_png() { xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip.png" 2>/dev/null && [ -s "$e2e_workdir/clip.png" ]; }
wait_for 30 clip_png || fail "no PNG on the clipboard"
size="$(od -An -tu1 -j16 -N8 "$e2e_workdir/clip.png" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}')"
[ "$size" = "${bw}x${bh}" ] || fail "clipboard PNG is $size, expected the button's ${bw}x${bh}"
wait_for 10 overlay_gone || fail "the overlay did not close"
a11y_enabled || fail "the finish switched the accessibility bus off while the program runs"
kill -TERM "$app_pid"
wait "$app_pid" || true
app_pid=""
a11y_disabled || fail "the program's end did not switch the accessibility bus off"
echo "uia_element_pick: ok"
