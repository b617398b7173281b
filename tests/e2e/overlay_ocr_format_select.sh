#!/usr/bin/env bash
# The format list of the recognition result dialog, opened with real keys
# outside test mode, where losing the focus cancels a snip: the list's popup
# (its own X window) must not end the session. F1 starts the snip; after the
# popup has been open for several blur checks the overlay is still there and
# the dialog still answers.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/recognition_helpers.bash"
[ -f /usr/share/tesseract-ocr/5/tessdata/eng.traineddata ] \
  || fail "Tesseract English data missing: install tesseract-ocr-eng"

show_content 80 120 --text "$TEXT_LINES"
start_app_outside_test_mode WEBKIT_DISABLE_COMPOSITING_MODE=1 TARVIO_PAGES_DIR= E2E_OVERLAY_REVEAL_MS=30000 \
  E2E_FROZEN_WAIT_MS=30000 E2E_WATCHDOG_MS=120000 \
  ORT_DYLIB_PATH="$e2e_workdir/no-runtime/libonnxruntime.so.1"
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
xdotool key F1
wait_for 60 report_has '"event":"overlay-revealed"' || fail "F1 opened no overlay"
overlay_mapped() { xdotool search --onlyvisible --name '^overlay$' >/dev/null 2>&1; }
wait_for 10 overlay_mapped || fail "no visible overlay window"
select_content
click_toolbar ocr
wait_for 120 report_has '"name":"ocr-result-shown"' || fail "no result dialog"

# The dialog focuses its text first; Tab reaches the format list, Alt+Down
# opens its popup.
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
before="$(visible_windows)"
xdotool key Tab sleep 0.3 key alt+Down
popup_open() { [ -n "$(comm -13 <(echo "$before") <(visible_windows))" ]; }
wait_for 10 popup_open || fail "the format list opened no popup"
# Longer than the blur delay (600 ms) several times over.
xdotool sleep 3
popup_open || fail "the popup closed by itself"
overlay_mapped || fail "the snip ended while the format list was open"
app_log_has() { cat "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* 2>/dev/null | grep -q -- "$1"; }
! app_log_has "cancel on blur" || fail "the snip was cancelled on blur"
# Down, Return picks "TXT"; the session goes on and the dialog closes on Escape.
xdotool key Down sleep 0.2 key Return sleep 1 key Escape
xdotool sleep 2
overlay_mapped || fail "the snip ended after the format was picked"
! app_log_has "cancel on blur" || fail "the snip was cancelled on blur"
echo "overlay_ocr_format_select: ok"
