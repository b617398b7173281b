#!/usr/bin/env bash
# screen: 3840x2160x24
# A user quick off the mark on a 4K screen: F1, and a drag that starts 50 ms
# after the overlay window is mapped (the dimmed frozen screen is up, the
# page's own first frame may not be yet), 60 ms long, then Enter 30 ms after
# the release. Each time the clipboard holds exactly the dragged rectangle
# of the desktop and the overlay goes: five rounds in a row, then five more
# with every core busy.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
build="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}"
CAPTURE_DUMP="$build/tools/capture_dump/capture_dump"
need_tool xdpyinfo x11-utils
need_tool xclip xclip
need_tool xdotool xdotool
need_tool node nodejs
need_tool jq jq

read -r W H < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
start_app_for_snips
settle_before_snip
sleep 1
mkdir -p "$e2e_workdir/desktop"
"$CAPTURE_DUMP" freeze "$e2e_workdir/desktop" || fail "capture_dump freeze failed"
id="$("$CAPTURE_DUMP" monitors | jq -r '[.[] | select(.x == 0 and .y == 0)][0].id')"

# One round: a rectangle of its own size, so an earlier copy never passes
# for this one. The pointer waits in the top-right corner as F1 is pressed
# (the frozen screen shows it there, outside the selection) and jumps to the
# drag's start as the button goes down.
quick_snip() {  # quick_snip LABEL ROUND
  local x=$((W / 6 + 37 * $2)) y=$((H / 5 + 23 * $2)) w=$((W / 3 + 51 * $2)) h=$((H / 3 + 29 * $2))
  "$SNIP_PROBE" snip-drag "$x" "$y" $((x + w)) $((y + h)) --from "$((W - 20)),20" --after 50 --over 60 \
    --key-after 30 --timeout 30000 >"$e2e_workdir/drag.json" ||
    fail "$1 round $2: nothing reached the clipboard ($(cat "$e2e_workdir/drag.json"))"
  local timing
  timing="$(cat "$e2e_workdir/drag.json")"
  # A machine with every core busy may take a while to answer for it.
  wait_for 30 clip_is "${w}x${h}" ||
    fail "$1 round $2: the clipboard holds $(png_size "$e2e_workdir/clip.png" 2>/dev/null), not ${w}x${h} ($timing)"
  node "$E2E_ROOT/tests/e2e/png_rect_equal.mjs" "$e2e_workdir/clip.png" "$e2e_workdir/desktop/display-$id.png" "$x" "$y" \
    || fail "$1 round $2: the clipboard is not the dragged rectangle of the desktop ($timing)"
  wait_for 30 overlay_gone || fail "$1 round $2: the overlay stayed after Enter"
  echo "$1 round $2: $timing"
  sleep 1
}

for round in 1 2 3 4 5; do quick_snip quiet "$round"; done
busy_cores
for round in 6 7 8 9 10; do quick_snip busy "$round"; done
if report_has '"event":"snip-failure-told"'; then
  fail "the user was told of a failure: $(grep '"event":"snip-failure-told"' "$e2e_workdir/report.jsonl")"
fi
echo "snip_drag_at_once: ok"
