#!/usr/bin/env bash
# A window that publishes no elements gets none of another application's: a
# Tk window (its window names no process) beside gnome-calculator, whose
# frame, read as pixels of a window, would lie right over the Tk window. The
# real program outside test mode, F1, real X input only. Hovering the Tk
# window's button outlines the whole Tk window (in its window manager's
# frame), a click selects exactly it and Enter copies exactly it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}"
CAPTURE_DUMP="$BUILD/tools/capture_dump/capture_dump"
[ -x "$CAPTURE_DUMP" ] || fail "capture_dump is not built at $CAPTURE_DUMP"
for need in gnome-calculator:gnome-calculator xdotool:xdotool xwininfo:x11-utils jq:jq xclip:xclip node:nodejs; do
  command -v "${need%%:*}" >/dev/null || fail "${need%%:*} is missing: install the Debian package ${need#*:}"
done
/usr/bin/python3 -c 'import tkinter' 2>/dev/null || fail "tkinter is missing: install the Debian package python3-tk"

fresh_accessibility_switch
gnome-calculator >"$e2e_workdir/calculator.log" 2>&1 &
calculator_pid=$!
/usr/bin/python3 "$E2E_ROOT/tests/user/toolkit_window.py" tk "$e2e_workdir/tk.json" 100 200 >"$e2e_workdir/tk.log" 2>&1 &
tk_pid=$!
trap 'kill "$calculator_pid" "$tk_pid" 2>/dev/null || true; e2e_cleanup' EXIT
calculator() { xdotool search --onlyvisible --name '^Calculator$' 2>/dev/null | head -1; }
wait_for 60 calculator >/dev/null || fail "gnome-calculator did not show: $(cat "$e2e_workdir/calculator.log")"
xdotool windowmove "$(calculator)" 700 200
wait_for 30 test -s "$e2e_workdir/tk.json" || fail "the Tk window did not show: $(cat "$e2e_workdir/tk.log")"
tk_window="$(xdotool search --onlyvisible --name '^tk-test-window$' | head -1)"
[ -n "$tk_window" ] || fail "no Tk window on the screen"
xprop -id "$tk_window" _NET_WM_PID | grep -q 'not found' || fail "the Tk window names its process: nothing to show here"
sleep 1

start_app_as_user
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
# The calculator offers its elements, so the walk can find its frame.
calculator_published() { elements_of "$(calculator)" | grep -q '"ControlType.Button"'; }
wait_for 30 calculator_published || fail "gnome-calculator publishes no elements"
read -r bx by bw bh < <(jq -r '.button | "\(.x) \(.y) \(.width) \(.height)"' "$e2e_workdir/tk.json")
cx=$((bx + bw / 2))
cy=$((by + bh / 2))
xdotool mousemove 300 900
sleep 0.3
mkdir -p "$e2e_workdir/before"
"$CAPTURE_DUMP" freeze "$e2e_workdir/before" || fail "capture_dump freeze failed"
screen_png="$(ls "$e2e_workdir"/before/display-*.png | head -1)"

snip_by_hotkey
hand_move 300 900 "$cx" "$cy"
# The answer for the Tk window: no tree, or a tree.
answered() { report_any '(.name == "perf" and (.detail.trees // 0) >= 1) or .name == "automation-element-fallback"'; }
wait_for 20 answered || fail "the overlay got no answer about the Tk window"
sleep 0.5
xdotool mousemove "$cx" "$cy" mousedown 1 sleep 0.1 mouseup 1
wait_for 10 report_has '"name":"automation-click-probe"' || fail "no click probe"
probe="$(grep '"name":"automation-click-probe"' "$e2e_workdir/report.jsonl" | tail -n 1)"
# The window under the pointer is the Tk window in its window manager's frame.
read -r tx ty tw th < <(client_geometry "$tk_window")
IFS=, read -r wx wy ww wh < <(jq -r '.detail.windowKey' <<<"$probe")
[ "$wx" -le "$tx" ] && [ "$wy" -le "$ty" ] && [ $((wx + ww)) -ge $((tx + tw)) ] && [ $((wy + wh)) -ge $((ty + th)) ] &&
  [ $((ww * wh)) -lt $((tw * th * 2)) ] || fail "the window under the pointer is not the Tk window $tx,$ty ${tw}x$th: $probe"
jq -e '.detail.coveringCount == 0' <<<"$probe" >/dev/null ||
  fail "the Tk window was offered another application's elements: $probe"

xdotool key Return
expect_copied "$ww" "$wh" "$screen_png" "$wx" "$wy"
echo "element_pick_tk: ok"
