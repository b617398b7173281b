#!/usr/bin/env bash
# The sign-in callback reaches the page once: after `tarvio_app --cli auth
# login` the browser ends on the service's tarvio://auth/callback link, the
# desktop opens it (gio open starts a second tarvio_app with the link), and
# the running program hands it to its page once, so the service sees one
# exchange of the code, not a second attempt with a spent one. The test
# build (scripts/e2e-build) talks to the loopback account service.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/test_build.bash"

command -v gio >/dev/null || fail "gio is missing: install the Debian package libglib2.0-bin"
start_account_service

start_keyring
start_real_pages_app "$TARVIO_APP"
wait_for 60 test -S "$e2e_workdir/runtime/com.tarvio.app-siw.sock" || fail "the app did not start"
wait_for 60 app_log_has "account: deeplink runtime listener ready" || fail "the preferences page does not listen for links"

env -u E2E "${app_env[@]}" timeout 10 "$TARVIO_APP" --cli auth login >"$e2e_workdir/second.log" 2>&1 ||
  fail "the login start failed: $(cat "$e2e_workdir/second.log")"
wait_for 30 test -s "$e2e_workdir/opened-urls" || fail "no sign-in page was opened"
login_url="$(head -n 1 "$e2e_workdir/opened-urls")"
callback="$(curl -s -o /dev/null -D - "$login_url" | tr -d '\r' | sed -n 's/^[Ll]ocation: //p')"
[[ "$callback" == tarvio://auth/callback\?code=* ]] || fail "the service redirected to '$callback'"

env -u E2E "${app_env[@]}" timeout 10 gio open "$callback" >"$e2e_workdir/third.log" 2>&1 ||
  fail "gio open of the callback failed: $(cat "$e2e_workdir/third.log")"
exchanges() { curl -sf "$service/__test/state" | jq '[.requests[] | select(.path == "/v1/auth/token")] | length'; }
exchanged() { [ "$(exchanges)" -ge 1 ]; }
wait_for 30 exchanged || fail "the page did not exchange the code: $(curl -s "$service/__test/state")"
# A second delivery follows the first within milliseconds; give it ample time.
sleep 3
[ "$(exchanges)" = 1 ] || fail "the code was exchanged $(exchanges) times: $(curl -s "$service/__test/state" | jq -c '[.requests[] | .path]')"
received="$(cat "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | grep -c "account: deeplink recv tarvio://auth/callback" || true)"
[ "$received" = 1 ] || fail "the page received the callback $received times"
kill -0 "$app_pid" 2>/dev/null || fail "the first instance ended"
echo "sign_in_callback_once: ok"
