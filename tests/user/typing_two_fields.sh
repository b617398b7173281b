#!/usr/bin/env bash
# Fast typing on a busy machine: with one busy loop per core, the server
# address is typed and the account field clicked at once, then the account
# typed and the next field clicked. Each text is saved in its own field: no
# key typed before a click lands in the field the click moved to.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
source "$E2E_ROOT/tests/e2e/prefs_helpers.bash"

# Places in the sync section (window coordinates, as in prefs_helpers.bash).
SERVER_FIELD=(660 189)
ACCOUNT_FIELD=(660 230)
FOLDER_FIELD=(660 388)
URL="http://127.0.0.1:8080/remote.php/dav/files/"
ACCOUNT="sync-user-42"

keyring_on_demand
start_prefs_app TARVIO_PAGES_DIR=
open_section "${NAV_SYNC[@]}"
busy_cores
click_in_prefs "${SERVER_FIELD[@]}"
xdotool type "$URL"
click_in_prefs "${ACCOUNT_FIELD[@]}"
xdotool type "$ACCOUNT"
click_in_prefs "${FOLDER_FIELD[@]}"

saved() { config_says ".sync.serverUrl == \"$URL\" and .sync.username == \"$ACCOUNT\""; }
wait_seconds 90 saved || fail "the fields were saved as $(jq -c '.sync | {serverUrl, username}' "$CONFIG_FILE" 2>&1)"
echo "typing_two_fields: ok"
