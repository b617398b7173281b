#!/usr/bin/env bash
# A pin as a user makes and handles it on a desktop without a compositing
# manager (scripts/xsession: openbox alone, nothing composites): F1, a drag and Enter copy (100, 100) 300×200; F3
# pins it over its place. The pin shows at once with an edge of its own and
# takes the keys without a click ("1" rotates it); a click on a corner of the
# rotated picture reaches the pin and one beside it, inside its old box,
# reaches the window beneath; after its menu has opened and closed and the
# wheel has zoomed it, the screen shows nothing of the pin or the menu
# outside the pin's drawn box; Alt+Shift+X leaves the magnifier off while
# Alt alone shows it. Prints how long the pin took to show after F3, once on
# this machine as it is and once with every core busy (measured, not
# asserted).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}"
CAPTURE_DUMP="$BUILD/tools/capture_dump/capture_dump"
PROBE="$BUILD/tools/snip_probe/snip_probe"
for tool in xsetroot:x11-xserver-utils xdotool:xdotool xev:x11-utils xwininfo:x11-utils node:nodejs jq:jq; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} missing: install ${tool#*:}"
done
[ -x "$CAPTURE_DUMP" ] || fail "capture_dump is not built at $CAPTURE_DUMP"
[ -x "$PROBE" ] || fail "snip_probe is not built at $PROBE"

root_shot() { # root_shot <name>: the display at (0, 0) as $e2e_workdir/<name>.png
  rm -rf "$e2e_workdir/shot" && mkdir -p "$e2e_workdir/shot"
  "$CAPTURE_DUMP" freeze "$e2e_workdir/shot" >/dev/null || fail "capture_dump freeze failed"
  mv "$e2e_workdir/shot/display-$display_id.png" "$e2e_workdir/$1.png"
  if [ -n "${PIN_USER_SHOTS:-}" ]; then mkdir -p "$PIN_USER_SHOTS" && cp "$e2e_workdir/$1.png" "$PIN_USER_SHOTS/"; fi
}
host_id() { xdotool search --onlyvisible --name '^pin-host$' 2>/dev/null | head -n 1; }
host_visible() { [ -n "$(host_id)" ]; }
host_gone() { ! host_visible; }
# pin_shows <label>: F3, then the time until the pin's box on screen changed
# (the desktop under it is a plain colour, the pin the pattern it copied).
pin_shows() {
  local line
  line="$("$PROBE" watch --key F3 --until change --panel 100,100,300,200 --timeout 30000)" \
    || fail "the pin did not show within 30 s of F3 ($1): $line"
  echo "pin shown after F3 ($1): $(jq -r '.panelMs' <<<"$line") ms (host window mapped at $(jq -r '.mappedMs' <<<"$line") ms)"
}

xsetroot -mod 7 5 -fg '#d03010' -bg '#1040c0'
display_id="$("$CAPTURE_DUMP" monitors | jq -r '[.[] | select(.x == 0 and .y == 0)][0].id')"
start_app_as_user
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
# The settings window opens at start outside test mode; its page has loaded.
wait_for 90 report_has '"name":"about-view"' || fail "the settings page did not load"

xdotool key F1
wait_for 60 report_has '"event":"overlay-ready"' || fail "F1 showed no overlay"
drag 100 100 400 300
wait_for 20 report_has '"name":"mouseup"' || fail "the overlay saw no release"
xdotool key Return
wait_for 30 overlay_gone || fail "the overlay did not close after the copy"
xsetroot -solid '#204060'

pin_shows "this machine as it is"
grep '"event":"pin-created"' "$e2e_workdir/report.jsonl" | grep -q '"placement":"capture"' \
  || fail "the pin was not placed over its capture"
wait_for 10 host_visible || fail "no pin-host window"

# A pin made in place shows an edge: the row just above it is not desktop.
root_shot created
edge="$(node --input-type=module - "$E2E_ROOT/tests/e2e/png_decode.mjs" "$e2e_workdir/created.png" <<'JS'
const [decoder, shot] = process.argv.slice(2);
const { decode } = await import(decoder);
const img = decode(shot);
let edge = 0;
for (let x = 110; x < 390; x++) {
  const at = (99 * img.width + x) * img.channels;
  if ([0, 1, 2].map((c) => img.pixels[at + c]).join() !== '32,64,96') edge++;
}
console.log(edge);
JS
)"
[ "$edge" -ge 270 ] || fail "the pin has no visible edge above it ($edge of 280 pixels differ from the desktop)"

# Its keys work without a click: "1" turns it a quarter clockwise, to the
# 200×300 box at (150, 50).
xdotool key 1
wait_for 10 more_than '"event":"shared-pin-transform"' 0 || fail "\"1\" did not reach the new pin: it has no focus"

xev -geometry 300x300+20+120 -name beneath -event button >"$e2e_workdir/beneath.log" 2>&1 &
beneath_pid=$!
trap 'kill $beneath_pid 2>/dev/null || true; e2e_cleanup' EXIT
beneath_mapped() { xdotool search --onlyvisible --name '^beneath$' >/dev/null 2>&1; }
wait_for 10 beneath_mapped || fail "the window beneath did not appear"

# A click on a corner of the turned picture, above its old box, reaches it.
activations="$(count_of '"event":"shared-pin-activated"')"
xdotool mousemove 165 60 sleep 0.2 mousemove 160 60 sleep 0.5 click 1
wait_for 10 more_than '"event":"shared-pin-activated"' "$activations" \
  || fail "a click on the rotated pin's corner at (160, 60) did not reach it"
# A click beside the picture, inside the old box, reaches the window beneath.
xdotool mousemove 125 150 sleep 0.2 mousemove 120 150 sleep 0.5 click 1
got_click() { grep -q 'ButtonPress' "$e2e_workdir/beneath.log"; }
wait_for 10 got_click || fail "a click beside the rotated pin at (120, 150) did not reach the window beneath"

# The menu opens over the pin and closes; one notch up zooms the pin by a
# tenth about its middle: 220×330 at (140, 35).
xdotool mousemove 250 200 sleep 0.3 click 3
wait_for 10 report_has '"name":"pin-menu-open"' || fail "a right click opened no menu"
sleep 0.5
xdotool key Escape
wait_for 10 report_has '"name":"pin-menu-closed"' || fail "Escape did not close the menu"
transforms="$(count_of '"event":"shared-pin-transform"')"
xdotool mousemove 250 200 sleep 0.3 click 4
wait_for 10 more_than '"event":"shared-pin-transform"' "$transforms" || fail "the wheel did not zoom the pin"
sleep 1.5
root_shot shown

# Alt+Shift+X on the focused pin leaves the magnifier off: the screen stays
# as it was. Alt alone shows it (the check above is not blind).
xdotool mousemove 255 205 sleep 0.2 mousemove 250 200 sleep 0.3
xdotool key alt+shift+x
sleep 1.5
root_shot chord
node "$E2E_ROOT/tests/user/png_outside_box.mjs" "$e2e_workdir/shown.png" "$e2e_workdir/chord.png" \
  0,0,510,700 0,0,0,0 || fail "Alt+Shift+X changed the screen (the magnifier came on)"
# The chord is the click-through hotkey: once more makes the pin take clicks
# again.
wait_for 10 report_has '"event":"pin-click-through"' || fail "Alt+Shift+X did not reach the program"
xdotool key alt+shift+x
through_off() { grep '"event":"pin-click-through"' "$e2e_workdir/report.jsonl" | tail -n 1 | grep -q '"active":false'; }
wait_for 10 through_off || fail "a second Alt+Shift+X did not make the pin take clicks again"
xdotool key alt
sleep 1.5
root_shot lone_alt
node "$E2E_ROOT/tests/user/png_outside_box.mjs" "$e2e_workdir/shown.png" "$e2e_workdir/lone_alt.png" \
  0,0,510,700 0,0,0,0 >/dev/null && fail "Alt alone did not show the magnifier"
xdotool key alt
sleep 1

# Nothing of the pin or its menu outside its drawn box (the zoomed box with
# a few pixels for its edge): the screen there is what it is with the pins
# hidden (but for the title bar of the window beneath, which takes the focus
# then).
xdotool key shift+F3
wait_for 10 host_gone || fail "Shift+F3 did not hide the pins"
sleep 1
root_shot hidden
node "$E2E_ROOT/tests/user/png_outside_box.mjs" "$e2e_workdir/shown.png" "$e2e_workdir/hidden.png" \
  0,0,510,700 136,31,228,338 0,115,330,30 || fail "the screen shows pin or menu pixels outside the pin's drawn box"

# Once more from nothing, with every core busy: the pin closes with its
# window, and F3 pins the copied snip again.
xdotool key shift+F3
wait_for 10 host_visible || fail "Shift+F3 did not show the pins again"
xdotool mousemove 255 205 sleep 0.3 mousemove 250 200 sleep 0.5 click 1 sleep 0.5 key Escape
wait_for 10 host_gone || fail "Escape did not close the pin and its window"
busy_cores
trap 'kill $beneath_pid "${busy_pids[@]}" 2>/dev/null || true; e2e_cleanup' EXIT
sleep 1
pin_shows "every core busy"
echo "pin_plain_desktop: ok"
