#!/usr/bin/env bash
# A page of the application's own assets in a labelled window invokes
# settings_get (answered with the settings), settings_gett (rejected as not
# found) and snip_move_cursor with a string (argument error), and reports the
# outcomes through snip_debug_event.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

start_app E2E_TEST_PAGES=/bridge-check/index.html
wait_for 60 report_has '"name":"bridge-check"' || fail "the test page reported nothing"
line="$(grep '"name":"bridge-check"' "$e2e_workdir/report.jsonl")"
check() { jq -e "$1" <<<"$line" >/dev/null || fail "expected $1 in $line"; }
check '.event == "renderer-input"'
check '.detail.hasBridge == true'
check '.detail.settingsGet.ok == true'
check '.detail.settingsGet.value.language == "en"'
check '.detail.settingsGet.value.hotkeys.snip == "F1"'
check '.detail.settingsGett.ok == false'
check '.detail.settingsGett.error == "Command settings_gett not found"'
check '.detail.badArgs.error | startswith("invalid args `dx` for command `snip_move_cursor`: ")'
echo "bridge_commands: ok"
