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
# SCROLL_EXPECT (default "strip") let the fast-scroll variant reuse it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/tray_helpers.bash"
need_tool xdotool xdotool
need_tool xclip xclip
need_tool node nodejs
need_tool jq jq
python3 -c 'import tkinter' 2>/dev/null || fail "python3 tkinter missing: install python3-tk"
click_delay="${SCROLL_CLICK_DELAY:-300}"

xsetroot -mod 7 5 -fg '#d03010' -bg '#1040c0'
start_app_outside_test_mode TARVIO_PAGES_DIR= E2E_OVERLAY_REVEAL_MS=30000 E2E_FROZEN_WAIT_MS=30000 E2E_WATCHDOG_MS=60000
wait_for 60 report_has '"event":"ready"' || fail "no ready event"

python3 "$E2E_ROOT/tests/e2e/scroll_view.py" "$e2e_workdir/view" &
view_pid=$!
trap 'kill $view_pid 2>/dev/null || true; e2e_cleanup' EXIT
wait_for 20 test -s "$e2e_workdir/view" || fail "the scroll view did not start"
read -r cx cy <"$e2e_workdir/view"
view_window="$(xdotool search --name '^scroll-view$' | head -n 1)"
xdotool windowactivate --sync "$view_window"

xdotool key F1
wait_for 60 report_has '"event":"overlay-revealed"' || fail "no overlay-revealed"
overlay_mapped() { xdotool search --onlyvisible --name '^overlay$' >/dev/null 2>&1; }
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

# The wheel over the view: the shade lets it through.
xdotool mousemove $((cx + 200)) $((cy + 300))
xdotool click --repeat 66 --delay "$click_delay" 5
delivered() { app_log_has 'scroll session: manual stop delivered' || app_log_has 'terminal step, delivered partial'; }
if [ "${SCROLL_EXPECT:-strip}" = "still" ]; then
  # Nothing matched between frames: the capture keeps waiting; stop it.
  hud="$(xdotool search --onlyvisible --name '^scroll-hud$' | head -n 1)"
  xdotool windowactivate --sync "$hud" key Escape
fi
wait_for 30 delivered || fail "the capture did not end"

hud="$(xdotool search --onlyvisible --name '^scroll-hud$' | head -n 1)"
[ -n "$hud" ] || fail "the HUD is gone before the copy"
xdotool windowactivate --sync "$hud" key Escape
clip_png() { xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip.png" 2>/dev/null && [ -s "$e2e_workdir/clip.png" ]; }
wait_for 30 clip_png || fail "no PNG on the clipboard"
grep -h 'scroll session' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | sed 's/^/  /'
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
