# Shared by the overlay recognition scripts (sourced after lib.sh): a window
# with known content on the screen, a real snip over it driven by X input,
# and the toolbar buttons found through the page's "toolbar-shown" trace.
BUILD="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}"
CONTENT_WINDOW="$BUILD/tools/content_test_window/content_test_window"
[ -x "$CONTENT_WINDOW" ] || fail "content_test_window is not built at $CONTENT_WINDOW"
for tool in xdotool xclip jq; do command -v "$tool" >/dev/null || fail "$tool missing: install the Debian package $tool"; done
# The three lines the text window shows.
TEXT_LINES=$'Invoice number 4711\nShipping to Berlin\nTotal amount 230 EUR'

# show_content <x> <y> --text <lines> | --image <png>: shows the window and
# sets CX, CY, CW, CH to the content's screen rectangle.
show_content() {
  "$CONTENT_WINDOW" "$e2e_workdir/content.json" "$@" &
  content_pid=$!
  trap 'kill $content_pid 2>/dev/null || true; e2e_cleanup' EXIT
  wait_for 20 test -s "$e2e_workdir/content.json" || fail "the content window did not show"
  eval "$(jq -r '.content | "CX=\(.x) CY=\(.y) CW=\(.width) CH=\(.height)"' "$e2e_workdir/content.json")"
}

# start_snip [VAR=value…]: the app with the embedded pages and the overlay on
# the screen at scale 1; the autosnip probe starts a session. Returns once
# the overlay is revealed for its ready report and mapped.
start_snip() {
  start_app TARVIO_PAGES_DIR= E2E_OVERLAY_ON_SCREEN=1 E2E_AUTOSNIP=1 \
    E2E_OVERLAY_REVEAL_MS=30000 E2E_FROZEN_WAIT_MS=30000 E2E_WATCHDOG_MS=120000 "$@"
  wait_for 60 report_has '"event":"overlay-revealed"' || fail "no overlay-revealed"
  wait_for 10 overlay_mapped || fail "no visible overlay window"
}

# select_content: drags a selection 6 px around the content, paced like a hand.
select_content() {
  local x0=$((CX - 6)) y0=$((CY - 6)) x1=$((CX + CW + 6)) y1=$((CY + CH + 6))
  xdotool mousemove "$x0" "$y0" mousedown 1
  for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((x0 + (x1 - x0) * step / 10)) $((y0 + (y1 - y0) * step / 10)) sleep 0.05
  done
  xdotool sleep 0.2 mouseup 1
  wait_for 20 report_has '"name":"toolbar-shown"' || fail "the toolbar was not shown for the selection"
}

# click_toolbar <action>: a real click in the middle of that toolbar button.
click_toolbar() {
  local at
  at="$(grep '"name":"toolbar-shown"' "$e2e_workdir/report.jsonl" | tail -n 1 |
    jq -r --arg a "$1" '.detail.buttons[$a] | select(. != null) | "\(.x + (.width / 2 | floor)) \(.y + (.height / 2 | floor))"')"
  [ -n "$at" ] || fail "no $1 button in the toolbar"
  # shellcheck disable=SC2086
  xdotool mousemove $at sleep 0.1 click 1
}

# The clipboard's text; lines without their spaces (a recogniser may read a
# wide gap as two spaces or a narrow one as none).
clipboard_text() { xclip -o -selection clipboard 2>/dev/null; }
unspaced() { sed -E 's/[ \t]+//g'; }

# renderer_event <name>: the detail of the page's last trace of that name.
renderer_event() {
  grep "\"name\":\"$1\"" "$e2e_workdir/report.jsonl" | grep '"event":"renderer-input"' | tail -n 1 | jq -c '.detail'
}

# check_ocr_result <engine>: the result dialog was shown with three lines by
# that engine, and the clipboard holds the three lines of the window.
check_ocr_result() {
  wait_for 120 report_has '"name":"ocr-result-shown"' || fail "no result dialog"
  local shown
  shown="$(renderer_event ocr-result-shown)"
  jq -e --arg e "$1" '.engine == $e and .lines == 3' <<<"$shown" >/dev/null \
    || fail "result dialog $shown, expected engine $1 with 3 lines; clipboard: [$(clipboard_text)]"
  local got want
  clip_ready() { [ -n "$(clipboard_text)" ]; }
  wait_for 10 clip_ready || fail "nothing on the clipboard"
  got="$(clipboard_text | unspaced)"
  want="$(unspaced <<<"$TEXT_LINES")"
  [ "$got" = "$want" ] || fail "clipboard holds [$got], expected [$want]"
}
