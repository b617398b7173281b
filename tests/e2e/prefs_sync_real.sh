#!/usr/bin/env bash
# The sync group of the preferences window as a user fills it, outside test
# mode with the built-in page, against the tests' lighttpd WebDAV server and
# a real gnome-keyring: typed server, account, password and folder, then
# "Test connection" shows "Connection OK" (the page logs what it shows). A
# snip made by hand reaches the server, "Sync now" and "View all" list it in
# the history dialog. The password is in the keyring under the account, and
# in no file the program wrote.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/tray_helpers.bash"
source "$(dirname "${BASH_SOURCE[0]}")/sync_helpers.bash"
source "$(dirname "${BASH_SOURCE[0]}")/prefs_helpers.bash"

# "View all" once a password is stored (the section's other places are in
# sync_helpers.bash).
VIEW_ALL_BUTTON_STORED=(${VIEW_ALL_BUTTON:-790 531})

# keyring_items USER: how many of the program's credentials the keyring
# holds for that account (their secrets need a Secret Service session, which
# lives only as long as one D-Bus connection: gdbus makes one a call).
keyring_items() {
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.SearchItems \
    "{'xdg:schema': 'com.tarvio.app.Credential', 'user': '$1'}" 2>&1 | grep -o "objectpath '" | wc -l
}

keyring_pid=""
trap '[ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null; e2e_cleanup' EXIT
start_keyring
xsetroot -mod 7 5 -fg '#d03010' -bg '#1040c0'
start_dav
start_prefs_app
page_said() { app_log_has "frontend: sync: $1"; }

# 1. The group, typed in; each field is saved when it is left.
open_section "${NAV_SYNC[@]}"
fill_sync_group "$DAV_PASSWORD"
xdotool key Tab ctrl+a type "Shots"
xdotool key Tab
wait_for 20 config_says '.sync.remoteDir == "Shots"' || fail "the folder was not saved: $(jq -c .sync "$CONFIG_FILE")"

# 2. Test connection stores the typed password, then tests.
click_in_prefs "${TEST_BUTTON[@]}"
wait_for 30 page_said 'message (ok): Connection OK' || fail "the page did not show Connection OK"
jq -e --arg url "http://127.0.0.1:$DAV_PORT/" --arg user "$DAV_USER" \
  '.sync == {enabled: true, serverUrl: $url, username: $user, remoteDir: "Shots"}' "$CONFIG_FILE" >/dev/null \
  || fail "config.json holds another sync group: $(jq -c .sync "$CONFIG_FILE")"
# The test read the password back from the keyring: the one item there.
[ "$(keyring_items "$DAV_USER")" -eq 1 ] || fail "the keyring holds $(keyring_items "$DAV_USER") credentials for $DAV_USER"

# 3. A snip made by hand is uploaded; the history lists it.
snip_by_hand 1
arrived() { has_remote_copy 1 >/dev/null; }
wait_for 20 arrived || fail "the snip was not uploaded: $(remote_files)"
name="$(basename "$(has_remote_copy 1)")"
click_in_prefs "${SYNC_NOW_BUTTON[@]}"
wait_for 30 page_said 'message (ok): Synced' || fail "Sync now showed no result"
click_in_prefs "${VIEW_ALL_BUTTON_STORED[@]}"
wait_for 20 page_said "history shows 1 row(s): $name · Uploaded" || fail "the history dialog does not list $name"

# 4. The password in no file the program wrote (settings, sync data, logs,
# its runtime folder and its output).
found="$(grep -r -l -a -F -- "$DAV_PASSWORD" "$e2e_workdir/home" "$e2e_workdir/runtime" "$e2e_workdir/app.log" || true)"
[ -z "$found" ] || fail "the password in clear in: $found"
echo "prefs_sync_real: ok"
