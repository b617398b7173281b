#!/usr/bin/env bash
# A data: page in a labelled window has the bridge script but cannot invoke
# anything: its snip_debug_event is refused and never reaches the report,
# while an application page opened in the same run still can.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

foreign='data:text/html,<script>window.__TARVIO_IPC__.invoke("snip_debug_event",{name:"foreign"}).catch(function(){})</script>'
start_app "E2E_TEST_PAGES=$foreign|/bridge-check/index.html"
wait_for 60 report_has '"name":"bridge-check"' || fail "the application page reported nothing"
wait_for 30 grep -q 'bridge: message refused from data:' "$e2e_workdir/app.log" \
  || fail "the data: page's message was not refused"
if report_has '"name":"foreign"'; then fail "a data: page reached a command"; fi
echo "bridge_origin: ok"
