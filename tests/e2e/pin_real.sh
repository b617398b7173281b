#!/usr/bin/env bash
# Pins in the real program with real X input: F1 snips, a drag and Enter copy
# the region (100, 100) 300×200, F3 pins it. The pin must show that region at
# its place on the screen (openbox composites nothing, so the host window is
# shaped to its pins), move 100 px with a drag, zoom with the wheel, open its
# menu on a right click (all of it shows, and an entry beside the pin takes
# a click), let clicks beside it through to the window beneath,
# save with Ctrl+S, hide and show with Shift+F3 and take its window with it
# when it closes.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
CAPTURE_DUMP="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/capture_dump/capture_dump"
for tool in xwininfo:x11-utils xsetroot:x11-xserver-utils xdotool:xdotool xev:x11-utils node:nodejs jq:jq; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} missing: install ${tool#*:}"
done
[ -x "$CAPTURE_DUMP" ] || fail "capture_dump is not built at $CAPTURE_DUMP"

root_shot() { # root_shot <folder>: the first display as <folder>/screen.png
  rm -rf "$1" && mkdir -p "$1"
  "$CAPTURE_DUMP" freeze "$1" >/dev/null || fail "capture_dump freeze failed"
  mv "$1/display-$display_id.png" "$1/screen.png"
}
same_rect() { node "$E2E_ROOT/tests/e2e/png_rect_equal.mjs" "$@" >/dev/null 2>&1; }
# PIN_E2E_SHOTS=<folder> keeps the last root capture there, to look at.
keep_shot() { if [ -n "${PIN_E2E_SHOTS:-}" ]; then mkdir -p "$PIN_E2E_SHOTS" && cp "$e2e_workdir/now/screen.png" "$PIN_E2E_SHOTS/$1.png"; fi; }
count_of() { grep -c -- "$1" "$e2e_workdir/report.jsonl" 2>/dev/null || true; }
host_visible() { xdotool search --onlyvisible --name '^pin-host$' >/dev/null 2>&1; }
host_gone() { ! host_visible; }
pin_moves() { grep -c "\"event\":\"shared-pin-moved\"" "$e2e_workdir/report.jsonl" || true; }
# wait_secs <seconds> <command…>: like wait_for, with a deadline in seconds
# (each try of a root capture takes a while).
wait_secs() {
  local end=$((SECONDS + $1))
  shift
  while [ "$SECONDS" -lt "$end" ]; do
    if "$@"; then return 0; fi
    kill -0 "$app_pid" 2>/dev/null || fail "tarvio_app exited early"
    sleep 0.2
  done
  return 1
}
# Paced like a hand: WebKit may drop motion that arrives with the release,
# and while the host window lets the cursor pass, its poll notices the
# pointer over a pin within a tick (80 ms), not at once.
drag() { # drag x0 y0 x1 y1
  xdotool mousemove "$1" "$2" sleep 0.3 mousedown 1
  for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $(($1 + ($3 - $1) * step / 10)) $(($2 + ($4 - $2) * step / 10)) sleep 0.05
  done
  xdotool sleep 0.2 mouseup 1
}

xsetroot -mod 7 5 -fg '#d03010' -bg '#1040c0'
display_id="$("$CAPTURE_DUMP" monitors | jq -r '[.[] | select(.x == 0 and .y == 0)][0].id')"
# The window beneath: beside the pin, under the full-desktop host window.
xev -geometry 500x300+100+650 -name beneath -event button >"$e2e_workdir/beneath.log" 2>&1 &
beneath_pid=$!
trap 'kill $beneath_pid 2>/dev/null || true; e2e_cleanup' EXIT
beneath_mapped() { xdotool search --onlyvisible --name '^beneath$' >/dev/null 2>&1; }
wait_for 10 beneath_mapped || fail "the test window beneath did not appear"
root_shot "$e2e_workdir/before"

mkdir -p "$e2e_workdir/saved"
# Empty TARVIO_PAGES_DIR: the pages embedded in the program.
start_app TARVIO_PAGES_DIR= E2E_OVERLAY_ON_SCREEN=1 E2E_PIN_HOST_ON_SCREEN=1 E2E_SAVE_DIR="$e2e_workdir/saved" \
  E2E_OVERLAY_REVEAL_MS=30000 E2E_FROZEN_WAIT_MS=30000 E2E_WATCHDOG_MS=60000
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
xdotool key F1
wait_for 60 report_has '"event":"overlay-revealed"' || fail "F1 revealed no overlay"
wait_for 10 overlay_mapped || fail "no visible overlay window"
drag 100 100 400 300
wait_for 10 report_has '"name":"mouseup"' || fail "the overlay saw no release"
xdotool key Return
wait_for 30 overlay_gone || fail "the overlay did not close after the copy"

xdotool key F3
wait_for 30 report_has '"event":"pin-created"' || fail "F3 made no pin"
grep '"event":"pin-created"' "$e2e_workdir/report.jsonl" | grep -q '"placement":"capture"' \
  || fail "the pin was not placed over its capture"
wait_for 30 host_visible || fail "the pin host window did not show"
# shows_at x y: the screen shows the snipped region (the screen before the
# snip at (100, 100), 300×200) at (x, y).
shows_at() {
  root_shot "$e2e_workdir/now"
  keep_shot "at-$1-$2"
  same_rect "$e2e_workdir/before/screen.png" "$e2e_workdir/now/screen.png" "$1" "$2" 100 100 300 200
}
wait_secs 20 shows_at 100 100 || fail "the screen at (100, 100) does not show the pinned region"
# The new pin takes the focus, so the window manager repaints the title bar
# of the window beneath as inactive: compare its content and the desktop
# below it, not its frame.
read -r beneath_x beneath_y < <(xwininfo -name beneath | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {print x, $NF}')
same_rect "$e2e_workdir/before/screen.png" "$e2e_workdir/now/screen.png" "$beneath_x" "$beneath_y" \
  "$beneath_x" "$beneath_y" 500 300 \
  || fail "the window beside the pin changed (the host window paints over it)"
same_rect "$e2e_workdir/before/screen.png" "$e2e_workdir/now/screen.png" 0 980 0 980 1000 100 \
  || fail "the desktop beside the pin changed (the host window paints over it)"

# A click beside the pin reaches the window beneath.
xdotool mousemove 350 800 sleep 0.3 click 1
got_click() { grep -q 'ButtonPress' "$e2e_workdir/beneath.log"; }
wait_for 10 got_click || fail "a click beside the pin did not reach the window beneath"

# Drag the pin 100 px to the right.
drag 250 200 350 200
wait_secs 10 shows_at 200 100 || fail "the pin did not follow a 100 px drag: $(pin_moves) moves"

# One wheel notch up over the pin zooms it by a tenth about the pointer:
# (350, 200) is 150, 100 into the 300×200 box at (200, 100), so the picture
# covers 330×220 at (185, 90); the host window's shape takes that and
# the 2 px edge around it.
shape_extents() { xwininfo -shape -id "$(xdotool search --onlyvisible --name '^pin-host$' | head -n 1)" | sed -n 's/.*Window shape extents: *//p'; }
zoomed() { [ "$(shape_extents)" = "334x224+183+88" ]; }
xdotool mousemove 350 200 sleep 0.2 click 4
wait_for 10 report_has '"event":"shared-pin-transform"' || fail "the wheel did not zoom the pin"
wait_for 10 zoomed || fail "one notch did not zoom the pin to 330x220+185+90 (with its edge 334x224+183+88): $(shape_extents)"
wait_secs 5 shows_at 200 100 && fail "the zoomed pin still shows its picture at 1:1"

# A right click opens the menu, painted in full although it reaches below
# the pin (bottom 310); Escape closes the menu and keeps the pin.
menu_layout() { grep '"name":"pin-menu-open"' "$e2e_workdir/report.jsonl" | tail -n 1 | jq -c '.detail'; }
# menu_painted <layout>: inside the menu (corners left out) the screen no
# longer shows the desktop that was there before.
menu_painted() {
  root_shot "$e2e_workdir/now"
  node --input-type=module - "$E2E_ROOT/tests/e2e/png_decode.mjs" "$e2e_workdir/before/screen.png" \
    "$e2e_workdir/now/screen.png" "$1" <<'JS'
const [decoder, beforePath, nowPath, layout] = process.argv.slice(2);
const { decode } = await import(decoder);
const before = decode(beforePath), now = decode(nowPath);
const m = JSON.parse(layout);
const x0 = Math.ceil(m.x) + 6, y0 = Math.ceil(m.y) + 6, x1 = Math.floor(m.x + m.width) - 6, y1 = Math.floor(m.y + m.height) - 6;
const rgb = (img, x, y) => [0, 1, 2].map((c) => img.pixels[(y * img.width + x) * img.channels + c]).join();
let desktop = 0, lowest = -1;
for (let y = y0; y < y1; y++) {
  for (let x = x0; x < x1; x++) {
    if (rgb(before, x, y) !== rgb(now, x, y)) continue;
    desktop++;
    lowest = y;
  }
}
const share = desktop / ((x1 - x0) * (y1 - y0));
console.log(`menu ${m.width}x${m.height}+${m.x}+${m.y}: ${(share * 100).toFixed(1)}% desktop, last at y ${lowest}`);
process.exit(share < 0.02 ? 0 : 1);
JS
}
xdotool mousemove 300 180 sleep 0.2 click 3
wait_for 10 report_has '"name":"pin-menu-open"' || fail "a right click opened no menu"
menu="$(menu_layout)"
[ "$(jq '.y + .height > 330' <<<"$menu")" = true ] || fail "the menu does not reach past the pin: $menu"
wait_secs 10 menu_painted "$menu" || fail "the menu is cut off: $(menu_painted "$menu")"
keep_shot menu
xdotool key Escape
wait_for 10 report_has '"name":"pin-menu-closed"' || fail "Escape did not close the menu"
[ "$(count_of '"event":"shared-pin-closed"')" = 0 ] || fail "Escape on the menu closed the pin"

# An entry outside the pin takes the click: Save writes the picture.
mkdir -p "$e2e_workdir/menu-saved"
xdotool mousemove 300 180 sleep 0.2 click 3
menus_opened() { [ "$(count_of '"name":"pin-menu-open"')" = "$1" ]; }
wait_for 10 menus_opened 2 || fail "a second right click opened no menu"
save_entry="$(menu_layout | jq -r '.entries[] | select(.key == "save") | "\(.x + .width / 2 | floor) \(.y + .height / 2 | floor)"')"
[ "${save_entry#* }" -gt 315 ] || fail "the Save entry lies on the pin, not beside it: $save_entry"
xdotool mousemove ${save_entry% *} ${save_entry#* } sleep 0.3 click 1
saved() { compgen -G "$e2e_workdir/saved/pin-*.png" >/dev/null; }
wait_for 20 saved || fail "a click on the menu's Save beside the pin wrote no pin-*.png"
mv "$e2e_workdir/saved/"pin-*.png "$e2e_workdir/menu-saved/"
[ "$(count_of '"name":"pin-menu-closed"')" = 2 ] || fail "the menu stayed open after its Save"

# Ctrl+S on the focused pin saves it without a dialog under test.
xdotool key ctrl+s
wait_for 20 saved || fail "Ctrl+S wrote no pin-*.png"

# Shift+F3 hides every pin and shows them again.
xdotool key shift+F3
wait_for 10 host_gone || fail "Shift+F3 did not hide the pins"
xdotool key shift+F3
wait_for 10 host_visible || fail "Shift+F3 did not show the pins again"

# Escape on the last pin closes it and its window.
xdotool mousemove 300 180 sleep 0.2 click 1 sleep 0.2 key Escape
wait_for 10 report_has '"event":"shared-pin-closed"' || fail "Escape did not close the pin"
wait_for 10 host_gone || fail "the pin host window stayed after the last pin closed"
echo "pin_real: ok"
