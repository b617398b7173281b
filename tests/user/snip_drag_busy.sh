#!/usr/bin/env bash
# A snip dragged out with every core busy, as a user drags it: real X input
# (a press, pointer moves, a release, Enter) on a busy desktop picture.
#  1. While the button is still down, the screen shows the selection as the
#     overlay draws it: the desktop undimmed inside, the frame on its edges,
#     the desktop dimmed around it.
#  2. The window drew that selection, every frame of the drag: the page
#     painted only its badge and magnifier (its "drag-frame-cut" samples),
#     never a whole frame of its own ("drag-frame-whole"), which a machine
#     this busy cannot keep up at the pointer's pace.
#  3. Enter puts exactly that rectangle of the desktop on the clipboard.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
build="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}"
PROBE="$build/tools/snip_probe/snip_probe"
need_tool xdpyinfo x11-utils
need_tool xclip xclip
need_tool xdotool xdotool
need_tool node nodejs
need_tool jq jq
[ -x "$PROBE" ] || fail "snip_probe is not built at $PROBE"

read -r W H < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
"$PROBE" desktop || fail "could not set the desktop picture"

start_app_as_user
settle_before_snip
sleep 1
photograph_desktop
busy_cores

# The pointer waits in the top-right corner; the shortcut panel sits bottom
# left: neither counts when the dimmed frame is judged.
xdotool mousemove $((W - 20)) 20
"$PROBE" watch --key F1 --every 50 --timeout 60000 --exclude "$((W - 520)),0,520,420" \
  --exclude "0,$((H - 420)),560,420" --panel "0,$((H - 420)),560,420" >"$e2e_workdir/watch.json" \
  || fail "the overlay never painted: $(cat "$e2e_workdir/watch.json")"

# The selection runs from (x, y) to (x + w, y + h); its size badge sits above
# it and the magnifier beside the pointer, outside it.
x=$((W / 5)) y=$((H / 4)) w=$((W * 2 / 5)) h=$((H * 2 / 5))
xdotool mousemove "$x" "$y" mousedown 1
for i in $(seq 1 30); do xdotool mousemove $((x + w * i / 30)) $((y + h * i / 30)); done
wait_for 30 report_has '"name":"mousedown"' || fail "the press never reached the overlay"
shown() {
  rm -f "$e2e_workdir/during/"*
  "$CAPTURE_DUMP" freeze "$e2e_workdir/during" >/dev/null 2>&1 &&
    node "$E2E_ROOT/tests/user/selection_shown.mjs" "$e2e_workdir/during/display-$id.png" \
      "$e2e_workdir/desktop/display-$id.png" "$x" "$y" "$w" "$h" >"$e2e_workdir/shown.log"
}
# Each look takes seconds on a busy machine: a deadline, not a count of tries.
deadline=$((SECONDS + 90))
until shown; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the screen never showed the selection while dragging: $(cat "$e2e_workdir/shown.log")"
  sleep 0.5
done
perfs="$(count_of '"name":"perf"')"
xdotool mouseup 1
wait_for 30 report_has '"name":"mouseup"' || fail "no renderer-input line for the release"
# The page sends its samples once a second: the drag's last ones come after
# the release.
wait_for 30 more_than '"name":"perf"' "$perfs" || fail "the page sent no samples after the release"
frames() { jq -s --arg n "$1" '[.[] | select(.name == "perf") | .detail[$n].n // 0] | add // 0' "$e2e_workdir/report.jsonl"; }
cut="$(frames drag-frame-cut)" whole="$(frames drag-frame-whole)"
[ "$whole" -eq 0 ] && [ "$cut" -gt 0 ] ||
  fail "the page painted $whole frames of the drag whole, $cut with the window's cut-out"

xdotool key Return
clip_png() { xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip.png" 2>/dev/null && [ -s "$e2e_workdir/clip.png" ]; }
wait_for 60 clip_png || fail "no PNG on the clipboard after Enter"
node "$E2E_ROOT/tests/e2e/png_rect_equal.mjs" "$e2e_workdir/clip.png" "$e2e_workdir/desktop/display-$id.png" "$x" "$y" \
  || fail "the clipboard is not the dragged rectangle of the desktop"
size="$(od -An -tu1 -j16 -N8 "$e2e_workdir/clip.png" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}')"
[ "$size" = "${w}x${h}" ] || fail "clipboard PNG is $size, expected ${w}x${h}"
wait_for 30 overlay_gone || fail "the overlay stayed after Enter"
echo "snip_drag_busy: ok"
