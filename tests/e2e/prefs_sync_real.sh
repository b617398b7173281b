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

# Places in the sync section (window coordinates, as in prefs_helpers.bash).
# The password field and its hint share one row whatever the hint says, so
# the action buttons stay where they are once a password is stored.
SYNC_SWITCH=(811 140)
SERVER_FIELD=(660 189)
TEST_BUTTON=(684 404)
SYNC_NOW_BUTTON_STORED=(790 404)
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

# 1. The group, typed in. Tab moves between the fields (WebKit can take a
# click before the keys typed ahead of it; keys keep their order), and each
# field is saved when it is left.
open_section "${NAV_SYNC[@]}"
click_in_prefs "${SYNC_SWITCH[@]}"
wait_for 20 config_says '.sync.enabled' || fail "the switch did not turn sync on: $(cat "$CONFIG_FILE" 2>&1)"
click_in_prefs "${SERVER_FIELD[@]}"
xdotool type "http://127.0.0.1:$DAV_PORT/"
xdotool key Tab type "$DAV_USER"
xdotool key Tab type "$DAV_PASSWORD"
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
click_in_prefs "${SYNC_NOW_BUTTON_STORED[@]}"
wait_for 30 page_said 'message (ok): Synced' || fail "Sync now showed no result"
click_in_prefs "${VIEW_ALL_BUTTON_STORED[@]}"
wait_for 20 page_said "history shows 1 row(s): $name · Uploaded" || fail "the history dialog does not list $name"

# 4. The password in no file the program wrote (settings, sync data, logs,
# its runtime folder and its output).
found="$(grep -r -l -a -F -- "$DAV_PASSWORD" "$e2e_workdir/home" "$e2e_workdir/runtime" "$e2e_workdir/app.log" || true)"
[ -z "$found" ] || fail "the password in clear in: $found"
echo "prefs_sync_real: ok"
