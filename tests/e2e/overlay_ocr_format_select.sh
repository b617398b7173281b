#!/usr/bin/env bash
# The format list of the recognition result dialog, opened with real keys
# outside test mode, where losing the focus cancels a snip. WebKitGTK shows
# the list as an override-redirect window of the app that grabs the keyboard:
# the overlay reads as unfocused meanwhile, yet the snip must go on, for
# several blur checks and after an entry is picked. Focus given to another
# application's window still cancels the snip.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/recognition_helpers.bash"
[ -f /usr/share/tesseract-ocr/5/tessdata/eng.traineddata ] \
  || fail "Tesseract English data missing: install tesseract-ocr-eng"
command -v xwininfo >/dev/null || fail "xwininfo missing: install the Debian package x11-utils"

show_content 80 120 --text "$TEXT_LINES"
start_app_outside_test_mode TARVIO_PAGES_DIR= E2E_OVERLAY_REVEAL_MS=30000 \
  E2E_FROZEN_WAIT_MS=30000 E2E_WATCHDOG_MS=120000 \
  ORT_DYLIB_PATH="$e2e_workdir/no-runtime/libonnxruntime.so.1"
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
xdotool key F1
wait_for 60 report_has '"event":"overlay-revealed"' || fail "F1 opened no overlay"
wait_for 10 overlay_mapped || fail "no visible overlay window"
select_content
click_toolbar ocr
wait_for 120 report_has '"name":"ocr-result-shown"' || fail "no result dialog"

# The app's mapped override-redirect windows other than the overlay: the
# list's popup once it opens (the top-level windows are the root's children).
app_popups() {
  local id
  for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ && /"Tarvio"\)/ && !/"overlay"/ { print $1 }'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && echo "$id"
  done
}
popup_open() { [ -n "$(app_popups)" ]; }
popup_closed() { ! popup_open; }
popup_closed || fail "a popup is open before the list: $(app_popups)"

# The dialog focuses its text first; Tab reaches the format list and Space
# opens it, as a keyboard user does.
xdotool key Tab sleep 0.2 key space
wait_for 10 popup_open || fail "the format list opened no popup"
# Longer than the blur delay (600 ms) several times over.
xdotool sleep 3
popup_open || fail "the popup closed by itself"
overlay_mapped || fail "the snip ended while the format list was open"
! app_log_has "cancel on blur" || fail "the snip was cancelled on blur while the list was open"

# Down, Return picks "TXT" and closes the list; the session goes on.
xdotool key Down sleep 0.2 key Return
wait_for 10 popup_closed || fail "picking an entry left the list open"
xdotool sleep 2
overlay_mapped || fail "the snip ended after the format was picked"
! app_log_has "cancel on blur" || fail "the snip was cancelled on blur after the format was picked"

# A real blur: another application's window takes the focus.
content_window="$(xdotool search --name '^content-test-window$' | head -n 1)"
[ -n "$content_window" ] || fail "the content window is not found"
focus_window "$content_window" || fail "the content window never took the focus"
wait_for 10 app_log_has "cancel on blur" || fail "focus given to another application did not cancel the snip"
overlay_hidden() { ! overlay_mapped; }
wait_for 10 overlay_hidden || fail "the overlay stayed after the cancel on blur"
echo "overlay_ocr_format_select: ok"
