#!/usr/bin/env bash
# A scrolling capture of a real window, outside test mode (real placement of
# the overlay, the shade and the HUD, the real 200 ms interval): a window
# shows a tall known picture in a scrolled view; F1 starts a snip, a drag
# selects part of the view and a click on the toolbar's scroll button starts
# the capture; the wheel scrolls the view to its end, bottom detection ends
# the capture, Escape on the HUD copies. The clipboard must hold exactly the
# picture's column strip from the first visible row to the last: no pixel of
# the shade or the HUD.
# SCROLL_CLICK_DELAY (ms between wheel clicks, default 300) and
# SCROLL_EXPECT (default "strip") let the fast-scroll variant reuse it;
# SCROLL_VIEW_AT ("+x+y", the view window's position) lets the edge variant
# put the selection near the screen's corner. With SCROLL_SHOTS=<folder> the
# screen is saved there while capturing (capturing.png) and once the capture
# ended (done.png), to look at the shade and the HUD as a user sees them.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/tray_helpers.bash"
need_tool xdotool xdotool
need_tool xclip xclip
need_tool node nodejs
need_tool jq jq
need_tool xprop x11-utils
python3 -c 'import tkinter' 2>/dev/null || fail "python3 tkinter missing: install python3-tk"
click_delay="${SCROLL_CLICK_DELAY:-300}"
screen_shot() {
  local dump="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/capture_dump/capture_dump"
  mkdir -p "$SCROLL_SHOTS/tmp"
  "$dump" freeze "$SCROLL_SHOTS/tmp" >/dev/null || fail "capture_dump freeze failed"
  mv "$SCROLL_SHOTS"/tmp/display-*.png "$SCROLL_SHOTS/$1.png"
  rmdir "$SCROLL_SHOTS/tmp"
}

xsetroot -mod 7 5 -fg '#d03010' -bg '#1040c0'
start_app_outside_test_mode TARVIO_PAGES_DIR= E2E_OVERLAY_REVEAL_MS=30000 E2E_FROZEN_WAIT_MS=30000 E2E_WATCHDOG_MS=60000
wait_for 60 report_has '"event":"ready"' || fail "no ready event"

python3 "$E2E_ROOT/tests/e2e/scroll_view.py" "$e2e_workdir/view" "${SCROLL_VIEW_AT:-+60+80}" &
view_pid=$!
trap 'kill $view_pid 2>/dev/null || true; e2e_cleanup' EXIT
wait_for 20 test -s "$e2e_workdir/view" || fail "the scroll view did not start"
read -r cx cy <"$e2e_workdir/view"
view_window="$(xdotool search --name '^scroll-view$' | head -n 1)"
focus_window "$view_window" || fail "the scroll view never took the focus"

xdotool key F1
wait_for 60 report_has '"event":"overlay-revealed"' || fail "no overlay-revealed"
wait_for 10 overlay_mapped || fail "no visible overlay window"

# Select 300 × 400 of the view at (50, 100), paced like a hand.
x0=$((cx + 50)) y0=$((cy + 100))
xdotool mousemove "$x0" "$y0" mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove $((x0 + step * 30)) $((y0 + step * 40)) sleep 0.05; done
xdotool sleep 0.2 mouseup 1
wait_for 10 report_has '"name":"toolbar-shown"' || fail "the toolbar was not shown"
scroll="$(grep '"name":"toolbar-shown"' "$e2e_workdir/report.jsonl" | tail -n 1 | jq -c '.detail.buttons.scroll')"
bx=$(jq '.x + (.width / 2 | floor)' <<<"$scroll") by=$(jq '.y + (.height / 2 | floor)' <<<"$scroll")
xdotool mousemove "$bx" "$by" click 1

hud_shown() { xdotool search --onlyvisible --name '^scroll-hud$' >/dev/null 2>&1; }
wait_for 20 hud_shown || fail "the HUD was not shown"
first_frame() { app_log_has 'scroll session: first frame ready'; }
wait_for 20 first_frame || fail "no first frame"
# Both windows stay on top; the HUD must lie above the shade, in sight and
# in reach, whichever of the two was mapped last.
stack_position() {
  xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | tr ' ' '\n' | grep -n -x "$(printf '0x%x' "$1")" | cut -d: -f1
}
hud_above_shade() {
  local hud shade
  hud="$(xdotool search --onlyvisible --name '^scroll-hud$' | head -n 1)"
  shade="$(xdotool search --onlyvisible --name '^scroll-shade$' | head -n 1)"
  [ -n "$hud" ] && [ -n "$shade" ] && [ "$(stack_position "$hud")" -gt "$(stack_position "$shade")" ]
}
wait_for 10 hud_above_shade || fail "the HUD is not above the shade: $(xprop -root _NET_CLIENT_LIST_STACKING)"

# The wheel over the view: the shade lets it through.
xdotool mousemove $((cx + 200)) $((cy + 300))
if [ -n "${SCROLL_SHOTS:-}" ]; then
  xdotool click --repeat 16 --delay "$click_delay" 5
  screen_shot capturing
  xdotool click --repeat 50 --delay "$click_delay" 5
else
  xdotool click --repeat 66 --delay "$click_delay" 5
fi
delivered() { app_log_has 'scroll session: manual stop delivered' || app_log_has 'terminal step, delivered partial'; }
if [ "${SCROLL_EXPECT:-strip}" = "still" ]; then
  # Nothing matched between frames: the capture keeps waiting; stop it.
  hud="$(xdotool search --onlyvisible --name '^scroll-hud$' | head -n 1)"
  focus_window "$hud" || fail "the HUD never took the focus"
  xdotool key Escape
fi
wait_for 30 delivered || fail "the capture did not end"
if [ -n "${SCROLL_SHOTS:-}" ]; then
  # The HUD shows "done" at its next poll: the screen as soon as it stays
  # the same from one look to the next.
  screen_settled() {
    [ -f "$SCROLL_SHOTS/done.png" ] && mv "$SCROLL_SHOTS/done.png" "$SCROLL_SHOTS/before.png"
    screen_shot done
    [ -f "$SCROLL_SHOTS/before.png" ] && cmp -s "$SCROLL_SHOTS/before.png" "$SCROLL_SHOTS/done.png"
  }
  wait_for 10 screen_settled || fail "the screen did not settle after the capture"
  rm -f "$SCROLL_SHOTS/before.png"
fi

hud="$(xdotool search --onlyvisible --name '^scroll-hud$' | head -n 1)"
[ -n "$hud" ] || fail "the HUD is gone before the copy"
clip_png() { xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip.png" 2>/dev/null && [ -s "$e2e_workdir/clip.png" ]; }
session_lines() { grep -h 'scroll session' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | sed 's/^/  /'; }
# The HUD learns that the capture is done at its next status poll. An Escape
# pressed before that still means "stop", which a stopped capture ignores, so
# press again, as a user would, until the copy lands (a locked HUD ignores
# the extra presses; once the copy closed it, nothing is pressed any more).
copied=false
for _ in 1 2 3 4 5 6; do
  hud="$(xdotool search --onlyvisible --name '^scroll-hud$' | head -n 1)"
  [ -n "$hud" ] && { xdotool windowactivate --sync "$hud" key Escape || true; }
  if wait_for 5 clip_png; then copied=true; break; fi
done
$copied || { session_lines >&2; fail "no PNG on the clipboard"; }
session_lines
if [ "${SCROLL_EXPECT:-strip}" = "strip" ]; then
  node "$E2E_ROOT/tests/e2e/scroll_view_check.mjs" "$e2e_workdir/clip.png" 50 100 300 2800 \
    || fail "the clipboard PNG is not the picture's strip"
else
  node "$E2E_ROOT/tests/e2e/scroll_view_check.mjs" "$e2e_workdir/clip.png" 50 100 300 any \
    || fail "the clipboard PNG is not a prefix of the picture's strip"
fi
no_scroll_windows() { ! xdotool search --onlyvisible --name '^scroll-(hud|shade)$' >/dev/null 2>&1; }
wait_for 10 no_scroll_windows || fail "the HUD or the shade is still there"
echo "scroll_real_screen: ok"
