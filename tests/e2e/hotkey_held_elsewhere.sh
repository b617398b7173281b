#!/usr/bin/env bash
# Another X client holds F3 before the program starts: registration fails as
# a whole, "ready" carries hotkeyOk:false and the log names the key.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/tray_helpers.bash"
need_tool xdotool xdotool
[ -x "$HOLD_KEY" ] || fail "hold_key is not built at $HOLD_KEY"

"$HOLD_KEY" F3 >"$e2e_workdir/hold.log" 2>&1 &
holder_pid=$!
trap 'kill "$holder_pid" 2>/dev/null || true; e2e_cleanup' EXIT
holding() { grep -q '^holding F3$' "$e2e_workdir/hold.log"; }
wait_for 10 holding || { cat "$e2e_workdir/hold.log" >&2; fail "hold_key did not grab F3"; }

start_app
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
report_any '.event == "ready" and .hotkeyOk == false' \
  || fail "ready does not carry hotkeyOk:false"
wait_for 10 app_log_has 'hotkey registration failed err=RegisterFailed("F3")' \
  || fail "the log does not name RegisterFailed(\"F3\")"
# All or nothing: F1 was given back, so pressing it does nothing.
xdotool key F1
sleep 1
app_log_has 'dispatch action=snip' && fail "F1 stayed registered after the failure"
echo "hotkey_held_elsewhere: ok"
