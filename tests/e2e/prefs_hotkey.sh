#!/usr/bin/env bash
# A snip hotkey recorded in the preferences window, outside test mode with
# the built-in page: a click on the snip field and Ctrl+Alt+K save
# "Control+Alt+K"; the old F1 is let go, the new keys start a snip and
# Escape ends it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/tray_helpers.bash"
source "$(dirname "${BASH_SOURCE[0]}")/prefs_helpers.bash"

start_prefs_app
# No settings file yet: the snip hotkey is the default F1.
[ ! -e "$CONFIG_FILE" ] || fail "a settings file before any change: $(cat "$CONFIG_FILE")"

open_section "${NAV_HOTKEYS[@]}"
click_in_prefs "${FIRST_ROW_CONTROL[@]}"
xdotool key ctrl+alt+k
wait_for 20 config_says '.hotkeys.snip == "Control+Alt+K"' \
  || fail "config.json does not hold the recorded hotkey: $(jq -c .hotkeys "$CONFIG_FILE" 2>&1)"

# F1 first: X delivers keys in order, so a snip from a grab F1 still held
# would be logged before the one from the new keys.
xdotool key F1 ctrl+alt+k
wait_for 30 overlay_mapped || fail "Ctrl+Alt+K did not start a snip"
snips="$(cat "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | grep -c 'dispatch action=snip' || true)"
[ "$snips" -eq 1 ] || fail "expected one snip, from Ctrl+Alt+K alone; the log has $snips"
xdotool key Escape
wait_for 20 overlay_gone || fail "Escape did not end the snip"
echo "prefs_hotkey: ok"
