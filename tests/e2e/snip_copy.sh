#!/usr/bin/env bash
# The snip main road under test mode: the autosnip probe starts a session, the
# stand-in overlay page (tests/e2e/pages/overlay) paints its frozen display,
# reports ready and copies a 300×200 selection at (100, 100). The clipboard
# then holds that rectangle of the screen and every overlay is gone.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
CAPTURE_DUMP="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/capture_dump/capture_dump"
command -v xsetroot >/dev/null || fail "xsetroot missing: install x11-xserver-utils"
command -v xclip >/dev/null || fail "xclip missing: install xclip"
command -v xdotool >/dev/null || fail "xdotool missing: install xdotool"
command -v node >/dev/null || fail "node missing: install nodejs"

# A patterned root, so the compared rectangle is not one flat colour.
xsetroot -mod 7 5 -fg '#d03010' -bg '#1040c0'

# Long reveal, frozen-wait and watchdog limits: on a loaded machine none of
# them may beat the page's ready report.
start_app E2E_AUTOSNIP=1 E2E_OVERLAY_REVEAL_MS=30000 E2E_FROZEN_WAIT_MS=30000 E2E_WATCHDOG_MS=30000
wait_for 60 report_has '"event":"windows-detected"' || fail "no windows-detected"
wait_for 30 report_has '"event":"overlay-ready"' || fail "no overlay-ready"
wait_for 30 report_has '"event":"overlay-revealed"' || fail "no overlay-revealed"
grep '"event":"overlay-revealed"' "$e2e_workdir/report.jsonl" | grep -q '"reason":"Ready"' \
  || fail "overlay-revealed without reason Ready"

clip_png() { xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip.png" 2>/dev/null && [ -s "$e2e_workdir/clip.png" ]; }
wait_for 30 clip_png || fail "no PNG on the clipboard"
size="$(od -An -tu1 -j16 -N8 "$e2e_workdir/clip.png" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}')"
[ "$size" = "300x200" ] || fail "clipboard PNG is $size, expected 300x200"

no_overlay() { ! xdotool search --name '^overlay$' >/dev/null 2>&1; }
wait_for 10 no_overlay || fail "an overlay window is still there"

mkdir -p "$e2e_workdir/screen"
"$CAPTURE_DUMP" freeze "$e2e_workdir/screen" || fail "capture_dump freeze failed"
id="$("$CAPTURE_DUMP" monitors | jq -r '[.[] | select(.x == 0 and .y == 0)][0].id')"
node "$E2E_ROOT/tests/e2e/png_rect_equal.mjs" "$e2e_workdir/clip.png" "$e2e_workdir/screen/display-$id.png" 100 100 \
  || fail "clipboard pixels differ from the screen"
echo "snip_copy: ok"
