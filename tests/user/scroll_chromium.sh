#!/usr/bin/env bash
# A scrolling capture of a long page in a real Chromium window, made as a
# user makes it on a busy machine: every core busy, F1, a drag over the page,
# the toolbar's scroll button, then the mouse wheel clicked down to the page's
# end 100 to 150 ms apart with Chromium's smooth scrolling on, and Escape on
# the HUD to copy once the capture ends by itself. The page repeats the same
# text line in runs under coloured headings. The copied picture must be the
# page's strip under the selection from its first row to the page's end,
# pixel for pixel, as Chromium renders the whole page without a window: no
# row lost or doubled, no seam.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/tray_helpers.bash"
need_tool xdotool xdotool
need_tool xclip xclip
need_tool node nodejs
need_tool jq jq
need_tool xwininfo x11-utils
[ -x /usr/bin/chromium ] || fail "/usr/bin/chromium is missing: install the Debian package chromium"
here="$E2E_ROOT/tests/user"
capture_dump="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/capture_dump/capture_dump"

page_height="$(node "$here/scroll_page.mjs" "$e2e_workdir/page.html")"
node "$here/scroll_truth.mjs" "$e2e_workdir/page.html" "$e2e_workdir/truth.png" || fail "the page could not be rendered whole"
busy_cores

start_app_as_user
wait_for 90 report_has '"event":"ready"' || fail "no ready event"

/usr/bin/chromium --no-sandbox --test-type --user-data-dir="$e2e_workdir/chromium" --no-first-run \
  --password-store=basic --disable-background-networking --disable-component-update --disable-gpu \
  --enable-smooth-scrolling --window-position=0,0 --window-size=900,1040 \
  --app="file://$e2e_workdir/page.html" >"$e2e_workdir/chromium.log" 2>&1 &
chromium_pid=$!
# Chromium's helper processes may still write into its profile for a moment
# after the browser itself has gone.
stop_chromium() {
  kill "$chromium_pid" 2>/dev/null || true
  wait "$chromium_pid" 2>/dev/null || true
  for _ in $(seq 1 50); do rm -rf "$e2e_workdir/chromium" 2>/dev/null && break; sleep 0.1; done
}
trap 'stop_chromium; kill "${busy_pids[@]}" 2>/dev/null || true; e2e_cleanup' EXIT
page_window() { xdotool search --onlyvisible --name '^scroll-page$' 2>/dev/null | head -n 1; }
page_window_shown() { [ -n "$(page_window)" ]; }
wait_for 60 page_window_shown || fail "the Chromium window did not show"
window="$(page_window)"
focus_window "$window" || fail "the Chromium window never took the focus"

# Where the page's top-left corner is on the screen, once Chromium painted it.
page_on_screen() {
  rm -rf "$e2e_workdir/screen" && mkdir -p "$e2e_workdir/screen"
  "$capture_dump" freeze "$e2e_workdir/screen" >/dev/null 2>&1 &&
    node "$here/scroll_locate.mjs" "$e2e_workdir"/screen/display-*.png >"$e2e_workdir/origin" 2>/dev/null
}
wait_for 60 page_on_screen || fail "the page never showed on the screen"
read -r vx vy <"$e2e_workdir/origin"
client_bottom="$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ {y=$4} /Height:/ {h=$2} END {print y + h}')"
viewport_height=$((client_bottom - vy))
echo "page at $vx,$vy, view $viewport_height rows of $page_height"

xdotool key F1
wait_for 60 report_has '"event":"overlay-revealed"' || fail "no overlay-revealed"
wait_for 10 overlay_mapped || fail "no visible overlay window"

# 700 × 600 of the page at (40, 60), dragged at a hand's pace.
sel_x=40 sel_y=60 sel_w=700 sel_h=600
x0=$((vx + sel_x)) y0=$((vy + sel_y))
xdotool mousemove "$x0" "$y0" mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove $((x0 + step * sel_w / 10)) $((y0 + step * sel_h / 10)) sleep 0.05; done
xdotool sleep 0.2 mouseup 1
wait_for 20 report_has '"name":"toolbar-shown"' || fail "the toolbar was not shown"
scroll="$(grep '"name":"toolbar-shown"' "$e2e_workdir/report.jsonl" | tail -n 1 | jq -c '.detail.buttons.scroll')"
xdotool mousemove "$(jq '.x + (.width / 2 | floor)' <<<"$scroll")" "$(jq '.y + (.height / 2 | floor)' <<<"$scroll")" click 1

hud_shown() { xdotool search --onlyvisible --name '^scroll-hud$' >/dev/null 2>&1; }
wait_for 30 hud_shown || fail "the HUD was not shown"
wait_for 30 app_log_has 'scroll session: first frame ready' || fail "no first frame"

# Down to the page's end and a little past it, one wheel click every 100 to
# 150 ms, over the page (the shade lets the wheel through).
xdotool mousemove $((vx + 400)) $((vy + 400))
# One xdotool for all of them, so starting a process on the busy machine
# does not stretch the gaps.
wheel=()
for _ in $(seq 1 $(((page_height - viewport_height) / 100 + 12))); do
  wheel+=(click 5 sleep "0.$((100 + RANDOM % 51))")
done
xdotool "${wheel[@]}"
delivered() { app_log_has 'scroll session: manual stop delivered' || app_log_has 'terminal step, delivered partial'; }
wait_for 30 delivered || fail "the capture did not end by itself at the page's end"

clip_png() { xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip.png" 2>/dev/null && [ -s "$e2e_workdir/clip.png" ]; }
copied=false
for _ in 1 2 3 4 5 6; do
  hud="$(xdotool search --onlyvisible --name '^scroll-hud$' | head -n 1)"
  [ -n "$hud" ] && { xdotool windowactivate --sync "$hud" key Escape || true; }
  if wait_for 5 clip_png; then copied=true; break; fi
done
$copied || fail "no PNG on the clipboard"
grep -h 'scroll session' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | tail -n 3 | sed 's/^/  /'
node "$here/scroll_compare.mjs" "$e2e_workdir/clip.png" "$e2e_workdir/truth.png" "$sel_x" "$sel_y" "$sel_w" \
  $((sel_h + page_height - viewport_height)) || fail "the copied picture is not the page's strip"
echo "scroll_chromium: ok"
