#!/usr/bin/env bash
# Sign-in as a user does it: a later `tarvio_app --cli auth login` makes the
# running instance open the sign-in page in the browser (a recorder here);
# the browser follows it on the loopback account service, which sends it on
# to tarvio://auth/callback?code=…; the desktop hands that link to a second
# `tarvio_app` start, whose running instance exchanges the code. The session
# is then in the account snapshot, sealed: no token in clear, and the
# account panel shows the signed-in view with the user's e-mail address.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/test_build.bash"

start_account_service

start_keyring
start_real_pages_app "$TARVIO_APP"
wait_for 60 test -S "$e2e_workdir/runtime/com.tarvio.app-siw.sock" || fail "the app did not start"
wait_for 60 app_log_has "account: " || fail "the preferences page did not start its account client"
# The account panel reports what it shows (page probe "account-view").
panel_shows() {  # <view> <e-mail>
  jq -e -s --arg view "$1" --arg email "$2" 'any(.[]; .event == "settings-view" and .name == "account-view"
    and .detail.view == $view and .detail.email == $email)' "$e2e_workdir/report.jsonl" >/dev/null 2>&1
}
wait_for 30 panel_shows signed-out "" || fail "the account panel does not show the signed-out view"

env -u E2E "${app_env[@]}" timeout 10 "$TARVIO_APP" --cli auth login >"$e2e_workdir/second.log" 2>&1 ||
  fail "the login start failed: $(cat "$e2e_workdir/second.log")"
wait_for 30 test -s "$e2e_workdir/opened-urls" || fail "no sign-in page was opened"
login_url="$(head -n 1 "$e2e_workdir/opened-urls")"
[[ "$login_url" == "$service/login/?"* ]] || fail "sign-in page outside the account origin: $login_url"
[[ "$login_url" == *"&code_challenge="* ]] || fail "sign-in page without a PKCE challenge: $login_url"

# The browser's part: the service signs the test user in at once and redirects.
callback="$(curl -s -o /dev/null -D - "$login_url" | tr -d '\r' | sed -n 's/^[Ll]ocation: //p')"
[[ "$callback" == tarvio://auth/callback\?code=* ]] || fail "the service redirected to '$callback'"
env -u E2E "${app_env[@]}" timeout 10 "$TARVIO_APP" "$callback" >"$e2e_workdir/third.log" 2>&1 ||
  fail "the callback start failed: $(cat "$e2e_workdir/third.log")"

exchanged() { curl -sf "$service/__test/state" | jq -e '[.requests[] | select(.path == "/v1/auth/token")] | length == 1' >/dev/null; }
wait_for 30 exchanged || fail "the page did not exchange the code: $(curl -s "$service/__test/state")"
snapshot="$e2e_workdir/home/.config/tarvio_app/account-snapshot.json"
wait_for 30 test -s "$snapshot" || fail "no account snapshot after the exchange"
# A JWT starts with base64 of '{"' ("eyJ"); the session's field names and the
# user's e-mail must not be readable either.
for clear in eyJ access_token refresh_token tester@tarvio.example; do
  ! grep -aq -- "$clear" "$snapshot" || fail "the snapshot holds '$clear' in clear"
done
[ "$(stat -c %a "$snapshot")" = 600 ] || fail "the snapshot is not private: $(stat -c %a "$snapshot")"
wait_for 30 panel_shows signed-in tester@tarvio.example ||
  fail "the account panel does not show the signed-in view with tester@tarvio.example"
kill -0 "$app_pid" 2>/dev/null || fail "the first instance ended"
echo "account_sign_in: ok"
