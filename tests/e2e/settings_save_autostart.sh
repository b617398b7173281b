#!/usr/bin/env bash
# With the single instance on, settings_save from the settings page rewrites the
# settings file and creates or removes the XDG autostart file by
# launchAtLogin (the second save is triggered by a later start's
# "auth login").
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

config="$e2e_workdir/home/.config/tarvio_app/config.json"
autostart="$e2e_workdir/home/.config/autostart/tarvio_app.desktop"
saved_launch() { jq -e ".behavior.launchAtLogin == $1" "$config" >/dev/null 2>&1; }

start_app_with_single_instance
wait_for 60 report_has '"name":"shell-saved-on"' || fail "the settings page did not save"
line="$(grep '"name":"shell-saved-on"' "$e2e_workdir/report.jsonl")"
jq -e '.detail.ok == true and .detail.value.ok == true and .detail.value.config.behavior.launchAtLogin == true' \
  <<<"$line" >/dev/null || fail "first save answered $line"
saved_launch true || fail "settings file does not hold launchAtLogin true: $(cat "$config" 2>&1)"
[ -f "$autostart" ] || fail "no autostart file after launchAtLogin true"
grep -q "^Exec=.*tarvio_app" "$autostart" || fail "autostart file does not start tarvio_app: $(cat "$autostart")"

env "${app_env[@]}" timeout 5 "$TARVIO_APP" --cli auth login >/dev/null 2>&1 || fail "second start failed"
wait_for 20 report_has '"name":"shell-saved-off"' || fail "the settings page did not save again"
line="$(grep '"name":"shell-saved-off"' "$e2e_workdir/report.jsonl")"
jq -e '.detail.value.ok == true' <<<"$line" >/dev/null || fail "second save answered $line"
saved_launch false || fail "settings file does not hold launchAtLogin false: $(cat "$config" 2>&1)"
[ ! -e "$autostart" ] || fail "autostart file still there after launchAtLogin false"
echo "settings_save_autostart: ok"
