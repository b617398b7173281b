#!/usr/bin/env bash
# Picking a button of a GTK 4 application as a user does: gnome-calculator
# away from the screen's corner, on top of a smaller GTK 3 window that lies
# behind it; the real program outside test mode, F1, real X input only.
# Hovering the calculator's "=" key outlines that key where it is drawn (the
# page asks for the top window's elements, not the hidden window's), a click
# selects it and Enter copies exactly that rectangle of the screen.
# GTK 4 answers the key's content box: the outline lies inside the drawn key.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}"
TEST_WINDOW="$BUILD/tools/uia_test_window/uia_test_window"
CAPTURE_DUMP="$BUILD/tools/capture_dump/capture_dump"
[ -x "$TEST_WINDOW" ] || fail "uia_test_window is not built at $TEST_WINDOW"
[ -x "$CAPTURE_DUMP" ] || fail "capture_dump is not built at $CAPTURE_DUMP"
for need in gnome-calculator:gnome-calculator xdotool:xdotool xwininfo:x11-utils jq:jq xclip:xclip node:nodejs; do
  command -v "${need%%:*}" >/dev/null || fail "${need%%:*} is missing: install the Debian package ${need#*:}"
done

# The hidden window first, then the calculator over it, both away from 0, 0.
"$TEST_WINDOW" "$e2e_workdir/hidden.json" 720 600 &
hidden_pid=$!
gnome-calculator >"$e2e_workdir/calculator.log" 2>&1 &
calculator_pid=$!
trap 'kill "$hidden_pid" "$calculator_pid" 2>/dev/null || true; e2e_cleanup' EXIT
wait_for 30 test -s "$e2e_workdir/hidden.json" || fail "the GTK 3 window did not show"
calculator() { xdotool search --onlyvisible --name '^Calculator$' 2>/dev/null | head -1; }
wait_for 60 calculator >/dev/null || fail "gnome-calculator did not show: $(cat "$e2e_workdir/calculator.log")"
window="$(calculator)"
xdotool windowmove "$window" 700 300
focus_window "$window" || fail "the calculator did not come to the front"
at_place() { [ "$(xdotool getwindowgeometry "$window" | awk '/Position/ {print $2}')" = "700,300" ]; }
wait_for 10 at_place || fail "the calculator did not move to 700,300"
sleep 1

# The "=" key is the only orange of the screen: where it is drawn (the
# pointer away from it, so it is not lit).
xdotool mousemove 300 900
sleep 0.3
mkdir -p "$e2e_workdir/before"
"$CAPTURE_DUMP" freeze "$e2e_workdir/before" || fail "capture_dump freeze failed"
screen_png="$(ls "$e2e_workdir"/before/display-*.png | head -1)"
read -r kx ky kw kh < <(node "$E2E_ROOT/tests/user/colour_box.mjs" "$screen_png" 255 120 0) ||
  fail "no orange \"=\" key on the screen"
[ "$kx" -gt 100 ] && [ "$ky" -gt 100 ] || fail "the key at $kx,$ky is too near the screen's corner to tell"
hidden_frame="$(xdotool search --onlyvisible --name '^uia-test-window$' | head -1)"
read -r fx fy fw fh < <(client_geometry "$hidden_frame")
cx=$((kx + kw / 2))
cy=$((ky + kh / 2))
[ "$cx" -ge "$fx" ] && [ "$cx" -lt $((fx + fw)) ] && [ "$cy" -ge "$fy" ] && [ "$cy" -lt $((fy + fh)) ] ||
  fail "the GTK 3 window ($fx,$fy ${fw}x$fh) does not lie behind the key's centre $cx,$cy"

start_app_as_user
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
focus_window "$window" || fail "the calculator did not keep the focus"
# F1: the snip comes up and stays up once its page beats.
xdotool mousemove 300 900
snip_by_hotkey
# From beside the calculator to the key's centre.
hand_move 600 $((cy + 40)) "$cx" "$cy"
tree_arrived() { report_any '.name == "perf" and (.detail.trees // 0) >= 1'; }
wait_for 20 tree_arrived || fail "the overlay got no element tree"
sleep 1.2  # a second request, if the first went to the wrong window, has had its time
xdotool mousemove "$cx" "$cy" mousedown 1 sleep 0.1 mouseup 1
wait_for 10 report_has '"name":"automation-click-probe"' || fail "no click probe"
probe="$(grep '"name":"automation-click-probe"' "$e2e_workdir/report.jsonl" | tail -n 1)"

# The window under the pointer is the calculator, the top one.
read -r wx wy ww wh < <(client_geometry "$window")
jq -e --arg key "$wx,$wy,$ww,$wh" '.detail.windowKey == $key and .detail.treeCached' <<<"$probe" >/dev/null ||
  fail "the pick is not the calculator's window $wx,$wy,$ww,$wh with its elements: $probe"
# The smallest element under the pointer is the key, inside the drawn key
# and at least its size less GTK's padding.
read -r ex ey ew eh et < <(jq -r '.detail.covering[0] | "\(.x) \(.y) \(.w) \(.h) \(.t)"' <<<"$probe")
[ "$et" = "ControlType.Button" ] || fail "the element under the pointer is $et, not the key: $probe"
[ "$ex" -ge "$kx" ] && [ "$ey" -ge "$ky" ] && [ $((ex + ew)) -le $((kx + kw)) ] && [ $((ey + eh)) -le $((ky + kh)) ] ||
  fail "the key's element $ex,$ey ${ew}x$eh is not inside the drawn key $kx,$ky ${kw}x$kh"
[ "$ew" -ge $((kw - 16)) ] && [ "$eh" -ge $((kh - 16)) ] ||
  fail "the key's element ${ew}x$eh is far smaller than the drawn key ${kw}x$kh"

xdotool key Return
expect_copied "$ew" "$eh" "$screen_png" "$ex" "$ey"
echo "element_pick_gtk4: ok"
