#!/usr/bin/env bash
# A save dialog the user cancels never ends the snip: 20 snips in a row (a
# window manager that loses one snip in ten passes a handful by chance),
# each F1, a drag, Ctrl+S and Escape in the dialog. The snip stays and holds
# the keys, cancel on blur never fires, and two Escapes end it. The first
# snip has a drawing, which is still on the screen after the dialog.
# save_dialog_keeps_snip_<wm>.sh runs it under other window managers.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
need_tool xdotool xdotool
need_tool jq jq
need_window_manager "${keep_wm:-openbox}"
capture_dump="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/capture_dump/capture_dump"
[ -x "$capture_dump" ] || fail "capture_dump is not built at $capture_dump"
snips="${SAVE_DIALOG_SNIPS:-20}"

# drawing_shown <y>: the red of the rectangle drawn in the first snip (the
# tool's default colour, #ff3b30, which the toolbar's colour field also
# shows) is on the screen inside the selection from (300, y) to
# (900, y + 200).
drawing_shown() {
  local screen
  rm -rf "$e2e_workdir/screen" && mkdir -p "$e2e_workdir/screen"
  "$capture_dump" freeze "$e2e_workdir/screen" >/dev/null 2>&1 || fail "capture_dump freeze failed"
  screen="$(ls "$e2e_workdir"/screen/display-*.png | head -n 1)"
  node "$E2E_ROOT/tests/user/png_crop.mjs" "$screen" "$e2e_workdir/selection.png" "302,$(($1 + 2)),596,196" ||
    fail "the selection could not be cut out of the screen"
  node "$E2E_ROOT/tests/user/colour_box.mjs" "$e2e_workdir/selection.png" 255 59 48 >/dev/null
}
# drawing_comes <y>: drawing_shown within some ten tries.
drawing_comes() {
  for _ in $(seq 1 10); do
    drawing_shown "$1" && return 0
    sleep 0.3
  done
  return 1
}

start_app_as_user
settle_before_snip

for round in $(seq 1 "$snips"); do
  y=$((200 + (round % 5) * 100))
  if [ "$round" -eq 1 ]; then
    snip_and_select "$y" draw
    drawing_comes "$y" || fail "snip 1: the rectangle drawn in the selection is not on the screen"
  else
    snip_and_select "$y"
  fi
  cancel_save_dialog
  # Cancel on blur looks 600 ms after a focus loss: give it two looks.
  sleep 1.5
  overlay_mapped || fail "snip $round ended after its save dialog was cancelled$(app_log_has 'cancel on blur' && echo ' (cancel on blur)')"
  ! app_log_has 'cancel on blur' || fail "snip $round: cancel on blur fired after the save dialog was cancelled"
  wait_for 5 overlay_has_keys ||
    fail "snip $round: the overlay does not hold the keys after the dialog (active $(xdotool getactivewindow 2>/dev/null), focus $(xdotool getwindowfocus 2>/dev/null), overlay $(overlay_window))"
  if [ "$round" -eq 1 ]; then
    drawing_shown "$y" || fail "snip 1: the drawing is gone after the save dialog was cancelled"
  fi
  escape_ends_snip
done
! app_log_has 'cancel on blur' || fail "cancel on blur fired"
echo "save_dialog_keeps_snip: ok under ${TARVIO_WM:-openbox} ($snips snips kept through a cancelled save dialog)"
