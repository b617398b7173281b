#!/usr/bin/env bash
# The recognition commands in the real program, called from a page as the
# overlay calls them: a QR picture is scanned and its URL copied; with no
# runtime library the text picture is read by the system engine after an
# "ocr-fallback" report line, and its text is left on the clipboard. Needs
# xclip and the Tesseract English language data.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
command -v xclip >/dev/null || fail "xclip missing (Debian package xclip)"

missing="$e2e_workdir/no-runtime/libonnxruntime.so.1"
start_app ORT_DYLIB_PATH="$missing" E2E_TEST_PAGES=/recognition-check/index.html
wait_for 90 report_has '"name":"recognition-check"' || fail "the test page reported nothing"
line="$(grep '"name":"recognition-check"' "$e2e_workdir/report.jsonl")"
check() { jq -e "$2" <<<"$1" >/dev/null || fail "expected $2 in $1"; }
check "$line" '.detail.scan.value == {"found": true, "text": "https://tarvio.example/docs/ocr?lang=en"}'
check "$line" '.detail.available.value == true'
check "$line" '.detail.exportUpper.value == {"saved": false, "path": null}'
check "$line" '.detail.ocr.value.engine == "system"'
check "$line" '.detail.ocr.value.found == true'
check "$line" '.detail.ocr.value.lines | length == 2'
check "$line" '.detail.ocr.value.text | startswith("The quick brown fox")'
fallback="$(grep '"event":"ocr-fallback"' "$e2e_workdir/report.jsonl")"
check "$fallback" '.stage == "runtime" and .code == "runtime_failed"'
check "$fallback" ".detail == \"ORT_DYLIB_PATH 指向的文件不存在:$missing\""
[ "$(xclip -o -selection clipboard)" = "$(jq -r '.detail.ocr.value.text' <<<"$line")" ] \
  || fail "the recognised text is not on the clipboard"
grep -rq "qr scan: found and copied len=39" "$e2e_workdir/home/.local/share" || fail "no log line of the QR copy"
echo "recognition_commands: ok"
