#!/usr/bin/env bash
# Escape as a user presses it during a scrolling capture, with the pointer
# left over the page the wheel scrolled and the HUD never clicked or raised:
# the HUD holds the keyboard from the moment it shows. On a page that jumps
# far down right after the first turn of the wheel, nothing matches what was stitched
# (the HUD says so, and the capture never ends by itself there): one Escape
# stops it, the HUD's done state tells what was kept and that the page went
# further (never "Capture complete"), and one more Escape copies exactly
# what was kept. The HUD's words are read off the screen.
# scroll_escape_keys_<wm>.sh runs it under other window managers.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/scroll_lib.bash"
need_window_manager "${scroll_wm:-openbox}"

scroll_begin jump

scroll_start_capture 40 60 700 600
scroll_wheel 2
wait_for 60 app_log_has 'scroll engine: nothing on the screen matches the capture so far' ||
  fail "the page jumped, and the capture did not say that nothing matches"
scroll_hud_reads '*Nothing here matches*' || fail "the HUD does not warn that nothing matches; it reads: $hud_text"

scroll_stop_once || fail "one Escape, the pointer over the page, did not stop the capture"
height="$(grep -h 'manual stop delivered' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | tail -n 1 |
  sed -n 's/.*height=\([0-9]*\).*/\1/p')"
[ -n "$height" ] || fail "no delivered height in the log"
scroll_hud_reads '*Copy*' || fail "the HUD shows no done state; it reads: $hud_text"
[[ "$hud_text" != *[Cc]omplete* ]] || fail "a capture that lost the page reads as complete: $hud_text"
[[ "$hud_text" == *"Capture stopped"*"went further"* ]] || fail "the done state does not say the page went further: $hud_text"
[[ "$hud_text" =~ 700\ [×x]\ $height\ px\ kept ]] || fail "the done state does not give what was kept (700 × $height): $hud_text"

scroll_copy_and_compare "$height"
echo "scroll_escape_keys: ok under ${TARVIO_WM:-openbox} (stopped and copied with Escape alone; the HUD read:" \
  "$(cut -d'|' -f1-3 <<<"$hud_text"))"
