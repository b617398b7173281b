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
[ -x "$SNIP_PROBE" ] || fail "snip_probe is not built at $SNIP_PROBE"

start_app_as_user
settle_before_snip

# 1. Nothing else on the screen takes keys.
snip_and_select 300
cancel_save_dialog
escape_ends_snip

# 2. Another program had the keys before F1: a window that logs every key
# that reaches it, under where the overlay opens.
"$SNIP_PROBE" hold-focus >"$e2e_workdir/holder.log" 2>&1 &
holder_pid=$!
trap 'kill "$holder_pid" 2>/dev/null || true; e2e_cleanup' EXIT
holder_window() { xdotool search --onlyvisible --name '^focus-holder$' 2>/dev/null | head -n 1; }
holder_shown() { [ -n "$(holder_window)" ]; }
wait_for 20 holder_shown || fail "the focus-holder window never showed"
focus_window "$(holder_window)" || fail "the focus-holder window never took the focus"
snip_and_select 500
cancel_save_dialog
xdotool sleep 0.3 key b x
escape_ends_snip
if grep -q '^key ' "$e2e_workdir/holder.log"; then
  fail "keys typed over the snip reached the other program: $(grep '^key ' "$e2e_workdir/holder.log" | tr '\n' ' ')"
fi
echo "save_dialog_gives_keys_back: ok"
