#!/usr/bin/env bash
# Nothing of the magnifier stays on the screen once it has moved on, as a
# user meets it with default settings, real X input and every core busy: a
# drag that wanders far out beside the text before it settles on it, then
# the OCR button. The screen beside the selection, where the magnifier went
# during the drag, shows only the dimmed desktop (and, once the result
# dialog is up, the same dimmed once more by its backdrop) from the release
# until the result dialog has been up for two seconds: no magnifier, no
# selection of an earlier moment. The machine is offline, so the system
# engine reads the text.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/recognition_helpers.bash"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
need_tool xsetroot x11-xserver-utils
PROBE="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/snip_probe/snip_probe"
[ -x "$PROBE" ] || fail "snip_probe is not built at $PROBE"
[ -f /usr/share/tesseract-ocr/5/tessdata/eng.traineddata ] \
  || fail "Tesseract English data missing: install tesseract-ocr-eng"

# A plain desktop: dimmed by the overlay it is #304050, and #24303c under
# the result dialog's backdrop.
xsetroot -solid '#6080a0'
show_content 80 120 --text "$TEXT_LINES"
offline=http://127.0.0.1:1
start_app_as_user https_proxy="$offline" HTTPS_PROXY="$offline" http_proxy="$offline" ALL_PROXY="$offline"
settle_before_snip
busy_cores
trap 'kill "${busy_pids[@]}" "$content_pid" 2>/dev/null || true; e2e_cleanup' EXIT

xdotool key F1
wait_for 60 report_has '"event":"overlay-ready"' || fail "the overlay page never reported ready"
# Pressed at the text's top left corner, out 1200 px to the right and 300 px
# down, then back to the text's bottom right corner: the magnifier goes along
# beside the pointer, far outside the selection it ends with.
x0=$((CX - 6)) y0=$((CY - 6)) x1=$((CX + CW + 6)) y1=$((CY + CH + 6))
xdotool mousemove "$x0" "$y0" mousedown 1
for step in $(seq 1 15); do
  xdotool mousemove $((x0 + 1200 * step / 15)) $((y0 + 300 * step / 15)) sleep 0.05
done
for step in $(seq 1 10); do
  xdotool mousemove $((x0 + 1200 + (x1 - x0 - 1200) * step / 10)) $((y0 + 300 + (y1 - y0 - 300) * step / 10)) sleep 0.05
done
xdotool sleep 0.2 mouseup 1
wait_for 30 report_has '"name":"toolbar-shown"' || fail "the selection showed no toolbar"

# Beside the selection, below the toolbar and above the result dialog.
box="$((x1 + 50)),$((y0 + 56)),900,180"
"$PROBE" stray "$box" --colour 304050 --colour 24303c --until-file "$e2e_workdir/seen" --seconds 200 \
  >"$e2e_workdir/stray.json" &
probe_pid=$!
click_toolbar ocr
wait_for 120 report_has '"name":"ocr-result-shown"' || fail "no result dialog"
sleep 2
touch "$e2e_workdir/seen"
wait "$probe_pid" || fail "the screen beside the selection showed more than the dimmed desktop: $(cat "$e2e_workdir/stray.json")"
echo "magnifier_leaves_no_trail: ok"
