#!/usr/bin/env bash
# The OCR probe (OCR_PROBE="x0,y0,x1,y1"): it starts a snip, waits for the
# overlay page's ready report, drags the given selection in the page and
# clicks the OCR button. Here over three lines of text on the system engine:
# the result dialog lists them and the clipboard holds them.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/recognition_helpers.bash"
[ -f /usr/share/tesseract-ocr/5/tessdata/eng.traineddata ] \
  || fail "Tesseract English data missing: install tesseract-ocr-eng"

show_content 80 120 --text "$TEXT_LINES"
start_app TARVIO_PAGES_DIR= E2E_OVERLAY_ON_SCREEN=1 \
  E2E_OVERLAY_REVEAL_MS=30000 E2E_FROZEN_WAIT_MS=30000 E2E_WATCHDOG_MS=120000 \
  ORT_DYLIB_PATH="$e2e_workdir/no-runtime/libonnxruntime.so.1" \
  OCR_PROBE="$((CX - 6)),$((CY - 6)),$((CX + CW + 6)),$((CY + CH + 6))"
wait_for 60 report_has '"event":"overlay-ready"' || fail "the overlay never reported ready"
check_ocr_result system
echo "ocr_probe: ok"
