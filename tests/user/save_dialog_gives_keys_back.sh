#!/usr/bin/env bash
# The save dialog of a snip gives the keyboard back to the overlay as it
# closes, as a user meets it with default settings and real X input:
#  1. F1, a drag, Ctrl+S, Escape in the dialog: the dialog closes, the frozen
#     snip stays, and the user's next Escapes reach the overlay (the first
#     clears the selection, the second ends the snip).
#  2. The same with another program's window under the overlay, the one that
#     had the keys before F1: none of the keys typed after the dialog closed
#     reaches it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
need_tool xdotool xdotool
need_tool jq jq
PROBE="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/snip_probe/snip_probe"
[ -x "$PROBE" ] || fail "snip_probe is not built at $PROBE"

start_app_as_user
settle_before_snip

# The program's visible windows other than the overlay.
app_windows() {
  local id
  for id in $(xdotool search --onlyvisible --class '^tarvio$' 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = overlay ] || echo "$id"
  done
}
overlay_window() { xdotool search --onlyvisible --name '^overlay$' 2>/dev/null | head -n 1; }
page_keys() { grep '"event":"renderer-input"' "$e2e_workdir/report.jsonl" | grep -c '"name":"keydown"' || true; }
page_events() { grep -c "\"name\":\"$1\"" "$e2e_workdir/report.jsonl" 2>/dev/null || true; }

# snip_then_cancel_save <y>: F1, a drag from (300, y) to (900, y + 200), Ctrl+S,
# Escape in the save dialog; returns once the dialog is gone and the page has
# heard that nothing was saved. The snip must still be on the screen.
snip_then_cancel_save() {
  local y="$1" results before dialog
  results="$(page_events save-result)"
  before="$(app_windows | sort)"
  local ready shown
  ready="$(grep -c '"event":"overlay-ready"' "$e2e_workdir/report.jsonl" || true)"
  xdotool key F1
  wait_for 60 overlay_mapped || fail "F1 opened no overlay"
  page_ready() { [ "$(grep -c '"event":"overlay-ready"' "$e2e_workdir/report.jsonl" || true)" -gt "$ready" ]; }
  wait_for 60 page_ready || fail "the overlay page never reported ready"
  shown="$(page_events toolbar-shown)"
  drag 300 "$y" 900 $((y + 200))
  more_toolbar() { [ "$(page_events toolbar-shown)" -gt "$shown" ]; }
  wait_for 20 more_toolbar || fail "the selection showed no toolbar"
  xdotool key ctrl+s
  new_window() { comm -13 <(printf '%s\n' "$before") <(app_windows | sort) | head -n 1; }
  dialog_up() { [ -n "$(new_window)" ]; }
  wait_for 20 dialog_up || fail "Ctrl+S showed no save dialog"
  dialog="$(new_window)"
  focus_window "$dialog" || fail "the save dialog never took the focus"
  xdotool key Escape
  dialog_gone() { ! app_windows | grep -qx "$dialog"; }
  wait_for 20 dialog_gone || fail "Escape did not close the save dialog"
  answered() { [ "$(page_events save-result)" -gt "$results" ]; }
  wait_for 20 answered || fail "the page heard no answer to its save"
  overlay_mapped || fail "the snip ended when the save dialog was cancelled"
}

# escape_ends_snip: a user's two Escapes right after the dialog closed: both
# reach the page, and the second ends the snip.
escape_ends_snip() {
  local keys
  keys="$(page_keys)"
  xdotool sleep 0.3 key Escape
  heard_one() { [ "$(page_keys)" -gt "$keys" ]; }
  wait_for 10 heard_one || fail "the first Escape after the dialog never reached the overlay (active window: $(xdotool getactivewindow 2>/dev/null), overlay: $(overlay_window))"
  overlay_mapped || fail "the first Escape ended the snip instead of clearing the selection"
  xdotool key Escape
  wait_for 20 overlay_gone || fail "the second Escape did not end the snip"
}

# 1. Nothing else on the screen takes keys.
snip_then_cancel_save 300
escape_ends_snip

# 2. Another program had the keys before F1: a window that logs every key
# that reaches it, under where the overlay opens.
"$PROBE" hold-focus >"$e2e_workdir/holder.log" 2>&1 &
holder_pid=$!
trap 'kill "$holder_pid" 2>/dev/null || true; e2e_cleanup' EXIT
holder_window() { xdotool search --onlyvisible --name '^focus-holder$' 2>/dev/null | head -n 1; }
holder_shown() { [ -n "$(holder_window)" ]; }
wait_for 20 holder_shown || fail "the focus-holder window never showed"
focus_window "$(holder_window)" || fail "the focus-holder window never took the focus"
snip_then_cancel_save 500
xdotool sleep 0.3 key b x
escape_ends_snip
if grep -q '^key ' "$e2e_workdir/holder.log"; then
  fail "keys typed over the snip reached the other program: $(grep '^key ' "$e2e_workdir/holder.log" | tr '\n' ' ')"
fi
echo "save_dialog_gives_keys_back: ok"
