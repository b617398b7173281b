#!/usr/bin/env bash
# wm: xfwm4-compositor
# The overlay's first frames as a user meets them, every core busy, under
# xfwm4 compositing the screen; snip_first_frame_fluxbox.sh runs it at 4K
# under fluxbox with no compositor.
#  1. F1 with the pointer where the selection will be: from the key press
#     until the dimmed frozen screen is up, the screen (sampled every 20 ms)
#     never shows a black frame, and the shortcut panel comes.
#  2. The page painted that first frame on the road the screen gives it (its
#     ready report's "firstFrame"): without a compositor, only in its own
#     boxes beside the window's cut-out ("tiles"), even at 4K where the
#     backdrop goes up last; under a compositor the window takes an alpha
#     visual, shows no cut-out, and the page paints its whole stage.
#  3. With the button still down after a drag around that point, the screen
#     shows the selection as the window draws it, and the page's own boxes on
#     it: the captured pointer inside the selection, the size badge above it
#     and the magnifier by the pointer.
#  4. Escape clears the selection, and a second Escape ends the snip.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
need_tool xdotool xdotool
need_tool xdpyinfo x11-utils
need_tool node nodejs
need_tool jq jq
need_window_manager "${first_frame_wm:-xfwm4-compositor}"

read -r W H < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
start_app_for_snips
settle_before_snip
sleep 1
photograph_desktop
busy_cores

# The selection runs from (x, y) to (x + w, y + h); the pointer waits in its
# middle, at (px, py), when F1 is pressed.
x=$((W / 5)) y=$((H / 4)) w=$((W * 2 / 5)) h=$((H * 2 / 5))
px=$((x + w / 2)) py=$((y + h / 2))
pointer_box="$((px - 24)),$((py - 24)),48,48"
panel="0,$((H - 420)),560,420"
xdotool mousemove "$px" "$py"
sleep 0.5
"$SNIP_PROBE" watch --key F1 --every 20 --timeout 60000 --exclude "$panel" --exclude "$pointer_box" \
  --panel "$panel" >"$e2e_workdir/watch.json" || fail "the overlay never painted: $(cat "$e2e_workdir/watch.json")"
jq -e '.blackFrames == 0' "$e2e_workdir/watch.json" >/dev/null \
  || fail "black frames before the frozen screen: $(cat "$e2e_workdir/watch.json")"
jq -e '.panelMs >= 0' "$e2e_workdir/watch.json" >/dev/null \
  || fail "the shortcut panel never showed: $(cat "$e2e_workdir/watch.json")"
wait_for 30 report_has '"event":"overlay-ready"' || fail "the page never reported ready"
road="$(grep '"event":"overlay-ready"' "$e2e_workdir/report.jsonl" | head -n 1 | jq -r '.detail.firstFrame')"
want="${first_frame_road:-stage}"
[ "$road" = "$want" ] || fail "the page painted its first frame in the $road, not in the $want"

xdotool mousemove "$x" "$y" mousedown 1
for i in $(seq 1 30); do xdotool mousemove $((x + w * i / 30)) $((y + h * i / 30)); done
wait_for 30 report_has '"name":"mousedown"' || fail "the press never reached the overlay"
# share BOX: how much of the box shows the page's own pixels (neither the
# desktop nor its dimmed form).
share() { node "$E2E_ROOT/tests/user/png_box_changed.mjs" "$e2e_workdir/during/display-$id.png" "$e2e_workdir/desktop/display-$id.png" "$1"; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }
badge_box="$x,$((y - 40)),200,36"
magnifier_box="$((x + w - 60)),$((y + h - 60)),360,360"
shown() {
  rm -f "$e2e_workdir/during/"*
  "$CAPTURE_DUMP" freeze "$e2e_workdir/during" >/dev/null 2>&1 || return 1
  node "$E2E_ROOT/tests/user/selection_shown.mjs" "$e2e_workdir/during/display-$id.png" \
    "$e2e_workdir/desktop/display-$id.png" "$x" "$y" "$w" "$h" "$pointer_box" >"$e2e_workdir/shown.log" || return 1
  seen="pointer $(share "$pointer_box"), badge $(share "$badge_box"), magnifier $(share "$magnifier_box")"
  at_least "$(share "$pointer_box")" 0.03 && at_least "$(share "$badge_box")" 0.05 &&
    at_least "$(share "$magnifier_box")" 0.05
}
seen="nothing"
# Each look takes seconds on a busy machine: a deadline, not a count of tries.
deadline=$((SECONDS + 90))
until shown; do
  [ "$SECONDS" -lt "$deadline" ] ||
    fail "the screen never showed the selection with the page's boxes on it: $(cat "$e2e_workdir/shown.log"); $seen"
  sleep 0.5
done
echo "while dragging: $seen"
xdotool mouseup 1
wait_for 30 report_has '"name":"mouseup"' || fail "no renderer-input line for the release"
# The first Escape clears the selection, the second ends the snip.
xdotool key Escape Escape
wait_for 30 overlay_gone || fail "two Escapes did not end the snip"
echo "snip_first_frame: ok"
