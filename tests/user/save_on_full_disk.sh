#!/usr/bin/env bash
# A quick save onto a full disk, as a user meets it: the quick-save path on a
# small tmpfs with room for a sliver of the picture, the settings in German,
# real X input (F1, a drag over a busy desktop, Ctrl+Shift+S).
#  1. No file appears under the picture's name (nor a temporary beside it).
#  2. The overlay tells why, in German, in its toast, and stays open.
#  3. With room made, the same snip saves its picture: the image was kept.
# Mounting needs root (CI runs as root); without it the test fails.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
build="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}"
CAPTURE_DUMP="$build/tools/capture_dump/capture_dump"
PROBE="$build/tools/snip_probe/snip_probe"
need_tool xdotool xdotool
need_tool jq jq
OCR_TOOL="$build/tools/ocr/tarvio_ocr"
[ -x "$PROBE" ] || fail "snip_probe is not built at $PROBE"
[ -x "$OCR_TOOL" ] || fail "tarvio_ocr is not built at $OCR_TOOL"

full="$e2e_workdir/full"
mkdir -p "$full"
mount -t tmpfs -o size=1m,mode=0755 tarvio-full "$full" \
  || fail "cannot mount a small tmpfs at $full (needs root, as CI runs)"
unmount_full() { umount "$full" 2>/dev/null || umount -l "$full" 2>/dev/null || true; }
trap 'unmount_full; e2e_cleanup' EXIT
# All but 16 KiB taken: the picture's first blocks fit, the rest does not.
head -c 2M /dev/zero >"$full/other-files" 2>/dev/null || true
truncate -s -16K "$full/other-files"

mkdir -p "$e2e_workdir/home/.config/tarvio_app"
jq -n --arg p "$full/Shot-\$yyyyMMdd-HHmmss\$.png" '{language: "de", output: {quickSavePath: $p}}' \
  >"$e2e_workdir/home/.config/tarvio_app/config.json"

"$PROBE" desktop || fail "could not set the desktop picture"
start_app_as_user
settle_before_snip

xdotool key F1
wait_for 60 report_has '"event":"overlay-revealed"' || fail "F1 opened no overlay"
wait_for 10 overlay_mapped || fail "no visible overlay window"
"$PROBE" drag 100 100 900 700 --rate 50 --seconds 1 >/dev/null
wait_for 10 report_has '"name":"mouseup"' || fail "no renderer-input line for the release"
xdotool key ctrl+shift+s

save_answered() { grep '"name":"save-result"' "$e2e_workdir/report.jsonl" 2>/dev/null | grep -q '"event":"renderer-input"'; }
wait_for 30 save_answered || fail "the page heard no save answer"
answer="$(grep '"name":"save-result"' "$e2e_workdir/report.jsonl" | tail -n 1 | jq -c '.detail')"
jq -e '.saved == false and .mode == "quick"' <<<"$answer" >/dev/null || fail "save answer $answer"

# 1. Nothing under the name, nothing half-written beside it.
leftovers="$(find "$full" -mindepth 1 ! -name other-files -printf '%f (%s bytes) ')"
[ -z "$leftovers" ] || fail "a failed save left $leftovers"
wait_for 10 app_log_has "save image write failed" || fail "the failed write was not logged"

message="$(jq -r '.message' <<<"$answer")"
[[ "$message" == "$full/Shot-"*".png konnte nicht gespeichert werden: der Datenträger ist voll" ]] \
  || fail "the save was told as [$message]"

# 2. The toast, read off the screen, and the overlay still up.
mkdir -p "$e2e_workdir/screen"
"$CAPTURE_DUMP" freeze "$e2e_workdir/screen" >/dev/null || fail "capture_dump freeze failed"
"$OCR_TOOL" "$(ls "$e2e_workdir/screen"/display-*.png | head -n 1)" >"$e2e_workdir/screen.txt" 2>&1 \
  || fail "tarvio_ocr failed: $(tail -n 3 "$e2e_workdir/screen.txt")"
# The toast wraps the long path: its two ends, read as lines of text.
screen_text="$(cut -f2 "$e2e_workdir/screen.txt" | tr '\n' '|')"
[[ "$screen_text" == *"konnte nicht"*"ist voll"* ]] || fail "no toast on the screen; it reads: $screen_text"
overlay_mapped || fail "the snip closed after the failed save"

# 3. Room made, the same snip saves the same picture.
rm -f "$full/other-files"
xdotool key ctrl+shift+s
saved() { compgen -G "$full/Shot-*.png" >/dev/null; }
wait_for 30 saved || fail "the second save wrote nothing: $(grep save-result "$e2e_workdir/report.jsonl" | tail -n 1)"
size="$(od -An -tu1 -j16 -N8 "$(compgen -G "$full/Shot-*.png" | head -n 1)" |
  awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}')"
[ "$size" = "800x600" ] || fail "the saved picture is $size, expected the 800x600 selection"
wait_for 10 overlay_gone || fail "the overlay stayed after the save"
echo "save_on_full_disk: ok"
