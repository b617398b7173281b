#!/usr/bin/env bash
# A QR code shown on the screen, a real snip over it and a click on the QR
# button: the page says the code was found and its URL is on the clipboard.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/recognition_helpers.bash"

show_content 120 140 --image "$E2E_ROOT/tests/src/ocr/fixtures/qr/url.png"
start_snip
select_content
click_toolbar qr
url="https://tarvio.example/docs/ocr?lang=en"
clip_is_url() { [ "$(clipboard_text)" = "$url" ]; }
wait_for 30 clip_is_url || fail "clipboard holds [$(clipboard_text)], expected $url"
echo "overlay_qr_scan: ok"
