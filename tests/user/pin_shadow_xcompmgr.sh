#!/usr/bin/env bash
# A pin casts a soft shadow where the screen composites (openbox with
# xcompmgr): the desktop just outside the pin's drawn box is darker, less so
# further out, and untouched past the shadow's reach on every side. Dragged
# away, the pin leaves nothing behind at its old place, and its shadow comes
# along.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}"
CAPTURE_DUMP="$BUILD/tools/capture_dump/capture_dump"
for tool in xsetroot:x11-xserver-utils xdotool:xdotool node:nodejs jq:jq; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} missing: install ${tool#*:}"
done
[ -x "$CAPTURE_DUMP" ] || fail "capture_dump is not built at $CAPTURE_DUMP"
OUTSIDE="$E2E_ROOT/tests/user/png_outside_box.mjs"
PROFILE="$E2E_ROOT/tests/user/pin_shadow_profile.mjs"

root_shot() { # root_shot <name>: the display at (0, 0) as $e2e_workdir/<name>.png
  rm -rf "$e2e_workdir/shot" && mkdir -p "$e2e_workdir/shot"
  "$CAPTURE_DUMP" freeze "$e2e_workdir/shot" >/dev/null || fail "capture_dump freeze failed"
  mv "$e2e_workdir/shot/display-$display_id.png" "$e2e_workdir/$1.png"
}
host_visible() { xdotool search --onlyvisible --name '^pin-host$' >/dev/null 2>&1; }

xsetroot -solid '#a0a8b0'
start_compositor xcompmgr
display_id="$("$CAPTURE_DUMP" monitors | jq -r '[.[] | select(.x == 0 and .y == 0)][0].id')"
start_app_as_user
settle_before_snip

# F1, a drag and Enter copy (100, 100) 300×200; F3 pins the copy over its
# place. The pointer then rests far from it.
snip_copy 100 100 400 300
xdotool mousemove 900 700
sleep 1
root_shot desktop
xdotool key F3
wait_for 30 report_has '"event":"pin-created"' || fail "F3 made no pin"
wait_for 10 host_visible || fail "no pin-host window"
wait_for 30 report_has '"event":"pin-host-ready"' || fail "the pin's page never said it was ready"
sleep 1.5

# The drawn box: the pin and its 2 px edge, (98, 98) to (402, 302).
shadow_shows() {
  root_shot pinned
  node "$PROFILE" "$e2e_workdir/desktop.png" "$e2e_workdir/pinned.png" 98,98,402,302 >"$e2e_workdir/profile.txt"
}
wait_for 5 shadow_shows || fail "the pin casts no soft shadow: $(cat "$e2e_workdir/profile.txt")"
cat "$e2e_workdir/profile.txt"

# Dragged 250 px down: the pin at (100, 350), drawn (98, 348) to (402, 552).
xdotool mousemove 255 205 sleep 0.3 mousemove 250 200 sleep 0.5
drag 250 200 250 450
wait_for 10 report_has '"event":"shared-pin-moved","id":"pin-1","snapped":false,"x":100,"y":350' \
  || fail "the drag did not move the pin 250 px down: $(grep '"shared-pin-moved"' "$e2e_workdir/report.jsonl" | tail -n 1)"
xdotool mousemove 900 700
sleep 1.5
root_shot dragged
# Around the old place nothing differs from the desktop, but for the new box
# and its shadow's reach (19 px).
node "$OUTSIDE" "$e2e_workdir/desktop.png" "$e2e_workdir/dragged.png" 40,40,420,420 79,329,343,243 \
  || fail "the dragged pin left pixels behind at its old place"
node "$PROFILE" "$e2e_workdir/desktop.png" "$e2e_workdir/dragged.png" 98,348,402,552 \
  || fail "the dragged pin's shadow did not come along"
echo "a pin's soft shadow under xcompmgr: ok"
