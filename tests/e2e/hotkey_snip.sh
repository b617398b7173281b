#!/usr/bin/env bash
# The four default hotkeys register ("ready" carries hotkeyOk:true) and F1
# pressed on the desktop runs the "snip" action.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/tray_helpers.bash"
need_tool xdotool xdotool

start_app
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
report_any '.event == "ready" and .hotkeyOk == true' \
  || fail "ready does not carry hotkeyOk:true: $(cat "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | grep 'hotkey registration')"
app_log_has 'action=snip' && fail "snip ran before the key was pressed"
xdotool key F1
wait_for 20 app_log_has 'dispatch action=snip' || fail "F1 did not dispatch snip"
echo "hotkey_snip: ok"
