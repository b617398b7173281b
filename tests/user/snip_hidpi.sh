#!/usr/bin/env bash
# A user whose desktop draws at twice the size (GDK_SCALE=2), as on a HiDPI
# screen:
#  1. F1 with the pointer resting: once the page's captured pointer shows,
#     the corner above and left of its tip, inside the box the page keeps out
#     for it, shows the desktop dimmed and nothing else. A box that began on
#     an odd screen pixel put the page's tile there a pixel off, and a line of
#     bare page showed along its edge.
#  2. A drag and Enter copy exactly the dragged rectangle, in screen pixels.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
need_tool xdotool xdotool
need_tool xclip xclip
need_tool node nodejs
need_tool jq jq

start_app_for_snips GDK_SCALE=2
settle_before_snip
sleep 1
photograph_desktop

# An odd place for the pointer: its box then starts on an odd pixel.
px=701 py=401
pointer_box="$((px - 24)),$((py - 24)),48,48"
corner_box="$((px - 23)),$((py - 23)),16,16"
xdotool mousemove "$px" "$py"
sleep 0.5
xdotool key F1
wait_for 60 report_has '"event":"overlay-ready"' || fail "F1 showed no overlay"
share() { node "$E2E_ROOT/tests/user/png_box_changed.mjs" "$e2e_workdir/during/display-$id.png" "$e2e_workdir/desktop/display-$id.png" "$1"; }
pointer_shown() {
  rm -f "$e2e_workdir/during/"*
  "$CAPTURE_DUMP" freeze "$e2e_workdir/during" >/dev/null 2>&1 || return 1
  awk -v s="$(share "$pointer_box")" 'BEGIN { exit !(s >= 0.03) }'
}
wait_for 30 pointer_shown || fail "the captured pointer never showed: $(share "$pointer_box") of its box"
corner="$(share "$corner_box")"
awk -v s="$corner" 'BEGIN { exit !(s < 0.01) }' ||
  fail "the corner above the pointer's tip shows the page's own pixels ($corner of it), not the desktop dimmed"
echo "the corner above the pointer's tip: $corner of its pixels are the page's"
xdotool key Escape
wait_for 30 overlay_gone || fail "Escape did not end the snip"

xdotool key F1
wait_for 60 overlay_mapped || fail "the second F1 showed no overlay"
drag 401 301 801 541
wait_for 20 report_has '"name":"mouseup"' || fail "the overlay saw no release"
xdotool key Return
wait_for 30 overlay_gone || fail "the overlay did not close after the copy"
wait_for 10 clip_is 400x240 || fail "the clipboard holds $(png_size "$e2e_workdir/clip.png" 2>/dev/null), not the 400x240 dragged"
echo "snip_hidpi: ok"
