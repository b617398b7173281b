#!/usr/bin/env bash
# A password typed right after the account changed, every core busy. The
# account "old-user" has its password stored (the hint beside the field says
# "Saved"); the user types another account name, leaves the field with Tab,
# and within a second clicks App password where it is shown, types the new
# password and presses Enter. Saving the account also changes the hint (the
# new account has no password yet): the field must stay where the user
# clicked, so the typed password lands in it and is stored for the new
# account, and the page says so.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
source "$E2E_ROOT/tests/e2e/prefs_helpers.bash"

# Places in the sync section (window coordinates, English texts).
ACCOUNT_FIELD=(660 236)
PASSWORD_FIELD=(660 277)

# keyring_items USER: how many of the program's credentials the keyring holds
# for that account.
keyring_items() {
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.SearchItems \
    "{'xdg:schema': 'com.tarvio.app.Credential', 'user': '$1'}" 2>&1 | grep -o "objectpath '" | wc -l
}
# sync_shows <jq condition on the section's probe>
sync_shows() {
  jq -e -s "any(.[]; .event == \"settings-view\" and .name == \"sync-view\" and (.detail | $1))" \
    "$e2e_workdir/report.jsonl" >/dev/null 2>&1
}
last_sync_view() { jq -c -s 'map(select(.name == "sync-view")) | last | .detail' "$e2e_workdir/report.jsonl"; }

keyring_pid=""
start_keyring
trap '[ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null; kill "${busy_pids[@]}" 2>/dev/null; e2e_cleanup' EXIT
start_prefs_app TARVIO_PAGES_DIR=
open_section "${NAV_SYNC[@]}"

# The old account, its password stored.
click_in_prefs "${ACCOUNT_FIELD[@]}"
xdotool type "old-user"
xdotool key Tab
xdotool type "old-pass"
xdotool key Return
wait_for 60 sync_shows '.passwordHint == "Saved"' || fail "the first password was not stored: $(last_sync_view)"
wait_for 30 config_says '.sync.username == "old-user"' || fail "the old account was not saved"

# The new account, then at once the password field, on a busy machine.
busy_cores
click_in_prefs "${ACCOUNT_FIELD[@]}"
xdotool key ctrl+a
xdotool type "new-user"
xdotool key Tab
sleep 0.5
click_in_prefs "${PASSWORD_FIELD[@]}"
xdotool type "new-pass"
xdotool key Return

stored() { [ "$(keyring_items new-user)" -eq 1 ]; }
wait_seconds 90 stored || fail "no password stored for new-user; the page shows $(last_sync_view)"
wait_for 30 sync_shows '.message == "Password saved" and .passwordHint == "Saved"' ||
  fail "the page did not say the password was saved: $(last_sync_view)"
config_says '.sync.username == "new-user"' || fail "the account was saved as $(jq -c .sync.username "$CONFIG_FILE")"
echo "password_after_account: ok"
