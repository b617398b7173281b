#!/usr/bin/env bash
# The scrolling capture's main road with the end-to-end frame source: the
# scroll probe starts a snip and a capture over it; the engine stitches the
# synthetic 320 × 1600 picture, ends at its bottom and copies. The real
# pages are used (HUD and shade beside the display in test mode).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
command -v xclip >/dev/null || fail "xclip missing: install xclip"
command -v node >/dev/null || fail "node missing: install nodejs"
command -v jq >/dev/null || fail "jq missing: install jq"

start_app TARVIO_PAGES_DIR= E2E_SCROLL=1 E2E_OVERLAY_REVEAL_MS=30000 E2E_FROZEN_WAIT_MS=30000 E2E_WATCHDOG_MS=60000
wait_for 90 report_has '"event":"scroll-capture-finished"' || fail "no scroll-capture-finished"
line="$(grep '"event":"scroll-capture-finished"' "$e2e_workdir/report.jsonl" | head -n 1)"
[ "$(jq -c '{frames,width,height,reason}' <<<"$line")" = '{"frames":23,"width":320,"height":1600,"reason":"bottom"}' ] \
  || fail "unexpected capture result: $line"
wait_for 30 report_has '"event":"scroll-copy-finished"' || fail "no scroll-copy-finished"
grep -q '"event":"scroll-start-failed"' "$e2e_workdir/report.jsonl" && fail "scroll-start-failed reported"

clip_png() { xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip.png" 2>/dev/null && [ -s "$e2e_workdir/clip.png" ]; }
wait_for 30 clip_png || fail "no PNG on the clipboard"
node "$E2E_ROOT/tests/e2e/scroll_synthetic_check.mjs" "$e2e_workdir/clip.png" || fail "clipboard PNG is not the synthetic picture"
no_scroll_windows() { ! xdotool search --name '^scroll-(hud|shade)$' >/dev/null 2>&1; }
wait_for 10 no_scroll_windows || fail "the HUD or the shade is still there"
echo "scroll_synthetic: ok"
