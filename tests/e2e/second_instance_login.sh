#!/usr/bin/env bash
# With the single instance on, a later `tarvio_app --cli auth login` hands its arguments
# to the running instance and ends with 0 within 2 s; the running instance
# sends "account://login-request" to its pages.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

start_app_with_single_instance
wait_for 60 report_has '"name":"shell-saved-on"' || fail "the settings page did not start"
[ -S "$e2e_workdir/runtime/com.tarvio.app-siw.sock" ] || fail "no hand-over socket in the runtime folder"

started=$(date +%s%N)
set +e
env "${app_env[@]}" timeout 2 "$TARVIO_APP" --cli auth login >"$e2e_workdir/second.log" 2>&1
code=$?
set -e
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
[ "$code" -eq 0 ] || { cat "$e2e_workdir/second.log" >&2; fail "second start exited with $code after ${elapsed_ms} ms"; }

wait_for 20 report_has '"name":"shell-login-request"' || fail "the page saw no account://login-request"
line="$(grep '"name":"shell-login-request"' "$e2e_workdir/report.jsonl")"
jq -e '.detail.payload == null' <<<"$line" >/dev/null || fail "login request payload is not null: $line"
kill -0 "$app_pid" 2>/dev/null || fail "the first instance ended"
echo "second_instance_login: ok (second start ${elapsed_ms} ms)"
