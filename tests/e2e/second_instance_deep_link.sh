#!/usr/bin/env bash
# With the single instance on (as outside test mode), a later start with a sign-in link as its argument hands
# it to the running instance and ends with 0; the running instance sends the
# link, unchanged, to its pages as "account://callback".
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

link='tarvio://auth/callback?code=X&state=Y'
start_app_with_single_instance
wait_for 60 report_has '"name":"shell-saved-on"' || fail "the settings page did not start"
[ -S "$e2e_workdir/runtime/com.tarvio.app-siw.sock" ] || fail "no hand-over socket in the runtime folder"

set +e
env -u E2E "${app_env[@]}" timeout 5 "$TARVIO_APP" "$link" >"$e2e_workdir/second.log" 2>&1
code=$?
set -e
[ "$code" -eq 0 ] || { cat "$e2e_workdir/second.log" >&2; fail "second start exited with $code"; }

wait_for 20 report_has '"name":"shell-account-callback"' || fail "the page saw no account://callback"
grep '"name":"shell-account-callback"' "$e2e_workdir/report.jsonl" |
  jq -s -e --arg link "$link" 'all(.detail.payload == $link)' >/dev/null || fail "a callback does not carry $link"
kill -0 "$app_pid" 2>/dev/null || fail "the first instance ended"
echo "second_instance_deep_link: ok ($(grep -c '"name":"shell-account-callback"' "$e2e_workdir/report.jsonl") events)"
