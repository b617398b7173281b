#!/usr/bin/env bash
# Text recognition and its export as a user does them, with default settings
# (cancel on blur on) and real X input only: F1, a drag over three lines of
# text, the OCR button, Export in the result dialog, a file name typed into
# the real save dialog and Return. The save dialog takes the focus from the
# overlay; the snip must live on until the file is written, and the overlay
# has the keys again once the dialog closes. The machine is offline (the
# model download goes to a closed loopback proxy), so the system engine
# reads the text after the "ocr-fallback" notice.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/recognition_helpers.bash"
[ -f /usr/share/tesseract-ocr/5/tessdata/eng.traineddata ] \
  || fail "Tesseract English data missing: install tesseract-ocr-eng"

show_content 80 120 --text "$TEXT_LINES"
# Nothing listens on port 1: every download fails at once, on this machine.
offline=http://127.0.0.1:1
start_app_as_user https_proxy="$offline" HTTPS_PROXY="$offline" http_proxy="$offline" ALL_PROXY="$offline"
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
xdotool key F1
wait_for 60 report_has '"event":"overlay-revealed"' || fail "F1 opened no overlay"
wait_for 10 overlay_mapped || fail "no visible overlay window"
select_content
click_toolbar ocr
check_ocr_result system
report_has '"event":"ocr-fallback"' || fail "no ocr-fallback report line"

# The program's visible windows other than the overlay.
app_windows() {
  local id
  for id in $(xdotool search --onlyvisible --class '^tarvio$' 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = overlay ] || echo "$id"
  done
}
before="$(app_windows | sort)"
new_window() { comm -13 <(printf '%s\n' "$before") <(app_windows | sort) | head -n 1; }
dialog_up() { [ -n "$(new_window)" ]; }

# The result dialog focuses its preview; Tab reaches the format list, Close,
# Copy all and Export in that order. Export keeps the default CSV.
xdotool key --delay 150 Tab Tab Tab Tab Return
blur_note() { if app_log_has "cancel on blur"; then echo " (the snip was cancelled on blur)"; fi; }
wait_for 20 dialog_up || fail "no save dialog stayed open after Export$(blur_note)"
dialog="$(new_window)"
# Longer than the blur delay (600 ms) several times over, as a user reads the
# dialog before typing.
xdotool sleep 3
overlay_mapped || fail "the snip ended while the save dialog was open$(blur_note)"
app_windows | grep -qx "$dialog" || fail "the save dialog closed by itself$(blur_note)"
! app_log_has "cancel on blur" || fail "the snip was cancelled on blur while the save dialog was open"

out="$e2e_workdir/exported/lines.csv"
mkdir -p "$(dirname "$out")"
focus_window "$dialog" || fail "the save dialog never took the focus"
xdotool key ctrl+a
xdotool type --delay 20 "$out"
xdotool sleep 0.5 key Return
file_written() { [ -s "$out" ]; }
wait_for 20 file_written || fail "no file at $out; log: $(grep -h 'ocr export' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* 2>/dev/null)"
# The overlay has the keys again as the save dialog closes: what the user
# types next goes to the result dialog, not to the program underneath.
overlay_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(xdotool search --onlyvisible --name '^overlay$' 2>/dev/null | head -n 1)" ]; }
wait_for 2 overlay_active || fail "the keys went to window $(xdotool getactivewindow 2>/dev/null) after the save dialog closed, not to the overlay"
wait_for 10 report_has '"name":"ocr-export-result"' || fail "the page heard no export answer"
jq -e --arg p "$out" '.saved == true and .path == $p and .format == "csv"' <<<"$(renderer_event ocr-export-result)" >/dev/null \
  || fail "export answer $(renderer_event ocr-export-result)"
# CSV: a byte-order mark, then the three lines of the window.
[ "$(head -c 3 "$out" | od -An -tx1 | tr -d ' ')" = "efbbbf" ] || fail "the CSV file has no byte-order mark"
got="$(tail -c +4 "$out" | tr -d ',"' | unspaced)"
want="$(unspaced <<<"$TEXT_LINES")"
[ "$got" = "$want" ] || fail "the file holds [$got], expected [$want]"
overlay_mapped || fail "the snip ended with the export"

echo "ocr_export: ok"
