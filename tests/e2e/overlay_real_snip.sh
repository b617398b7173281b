#!/usr/bin/env bash
# The real overlay page (embedded, not a stand-in) against the real snip back
# end, driven by real X input: the autosnip probe starts a session, the page
# reports ready, a drag from (100, 100) to (400, 300) and Enter copy that
# rectangle. The overlay keeps its real full-screen placement
# (E2E_OVERLAY_ON_SCREEN=1) so the pointer reaches it at scale 1.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
CAPTURE_DUMP="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/capture_dump/capture_dump"
command -v xsetroot >/dev/null || fail "xsetroot missing: install x11-xserver-utils"
command -v xclip >/dev/null || fail "xclip missing: install xclip"
command -v xdotool >/dev/null || fail "xdotool missing: install xdotool"
command -v node >/dev/null || fail "node missing: install nodejs"
command -v jq >/dev/null || fail "jq missing: install jq"

# A patterned root, photographed before the snip starts.
xsetroot -mod 7 5 -fg '#d03010' -bg '#1040c0'
mkdir -p "$e2e_workdir/before"
"$CAPTURE_DUMP" freeze "$e2e_workdir/before" || fail "capture_dump freeze failed"
id="$("$CAPTURE_DUMP" monitors | jq -r '[.[] | select(.x == 0 and .y == 0)][0].id')"

# Empty TARVIO_PAGES_DIR: the pages embedded in the program.
# WebKit's accelerated compositing paints black on Xvfb (no GPU).
start_app WEBKIT_DISABLE_COMPOSITING_MODE=1 TARVIO_PAGES_DIR= E2E_OVERLAY_ON_SCREEN=1 E2E_AUTOSNIP=1 \
  E2E_OVERLAY_REVEAL_MS=30000 E2E_FROZEN_WAIT_MS=30000 E2E_WATCHDOG_MS=60000
wait_for 60 report_has '"event":"overlay-revealed"' || fail "no overlay-revealed"
grep '"event":"overlay-revealed"' "$e2e_workdir/report.jsonl" | grep -q '"reason":"Ready"' \
  || fail "overlay-revealed without reason Ready"
overlay_mapped() { xdotool search --onlyvisible --name '^overlay$' >/dev/null 2>&1; }
wait_for 10 overlay_mapped || fail "no visible overlay window"

xdotool mousemove 100 100
xdotool mousedown 1
# Paced like a hand: WebKit may drop motion that arrives with the release.
for step in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove $((100 + step * 30)) $((100 + step * 20)) sleep 0.05; done
xdotool sleep 0.2 mouseup 1
wait_for 10 report_has '"name":"mouseup"' || fail "no renderer-input line for the release"
xdotool key Return

clip_png() { xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip.png" 2>/dev/null && [ -s "$e2e_workdir/clip.png" ]; }
wait_for 30 clip_png || fail "no PNG on the clipboard"
size="$(od -An -tu1 -j16 -N8 "$e2e_workdir/clip.png" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}')"
[ "$size" = "300x200" ] || fail "clipboard PNG is $size, expected 300x200"
node "$E2E_ROOT/tests/e2e/png_rect_equal.mjs" "$e2e_workdir/clip.png" "$e2e_workdir/before/display-$id.png" 100 100 \
  || fail "clipboard pixels differ from the screen before the snip"

inputs="$(grep '"event":"renderer-input"' "$e2e_workdir/report.jsonl")"
grep -q '"x":100,"y":100},"event":"renderer-input","name":"mousedown"' <<<"$inputs" || fail "no renderer-input line for the press at (100, 100)"
grep -q '"key":"Enter"},"event":"renderer-input","name":"keydown"' <<<"$inputs" || fail "no renderer-input line for Enter"
echo "overlay_real_snip: ok"
