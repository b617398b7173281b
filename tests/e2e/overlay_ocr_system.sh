#!/usr/bin/env bash
# Text recognition from the overlay as a user does it, on the system engine:
# three lines of text in a window, a real snip over them, a click on the OCR
# button. Without the runtime library the job reports "ocr-fallback" at stage
# "runtime", the system engine reads the lines, the result dialog lists them
# and the clipboard holds them. Needs the Tesseract English language data.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/recognition_helpers.bash"
[ -f /usr/share/tesseract-ocr/5/tessdata/eng.traineddata ] \
  || fail "Tesseract English data missing: install tesseract-ocr-eng"

show_content 80 120 --text "$TEXT_LINES"
missing="$e2e_workdir/no-runtime/libonnxruntime.so.1"
start_snip ORT_DYLIB_PATH="$missing"
select_content
click_toolbar ocr
check_ocr_result system
fallback="$(grep '"event":"ocr-fallback"' "$e2e_workdir/report.jsonl")" || fail "no ocr-fallback report line"
jq -e '.stage == "runtime" and .code == "runtime_failed"' <<<"$fallback" >/dev/null || fail "fallback $fallback"
echo "overlay_ocr_system: ok"
