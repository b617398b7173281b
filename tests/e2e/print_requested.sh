#!/usr/bin/env bash
# In test mode a print request from a page writes "print-requested" to the
# report and opens no window; a damaged image is refused; a save without a
# running snip session writes nothing.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

saves="$e2e_workdir/saves"
start_app E2E_TEST_PAGES=/print-check/index.html E2E_SAVE_DIR="$saves"
wait_for 60 report_has '"name":"print-check"' || fail "the test page reported nothing"
line="$(grep '"name":"print-check"' "$e2e_workdir/report.jsonl")"
check() { jq -e "$1" <<<"$line" >/dev/null || fail "expected $1 in $line"; }
check '.detail.printed == {"printed": true}'
check '.detail.damaged == {"printed": false, "error": "invalid image"}'
check '.detail.saved == {"saved": false}'
request="$(grep '"event":"print-requested"' "$e2e_workdir/report.jsonl")" || fail "no print-requested line"
jq -e '.mode == "isolated"' <<<"$request" >/dev/null || fail "print-requested without mode isolated: $request"
[ "$(grep -c '"event":"print-requested"' "$e2e_workdir/report.jsonl")" -eq 1 ] || fail "one request, one line"
[ ! -e "$saves" ] || [ -z "$(ls -A "$saves")" ] || fail "a save without a session wrote a file"
echo "print_requested: ok"
