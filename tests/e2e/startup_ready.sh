#!/usr/bin/env bash
# E2E=1 with a report file: set-up writes "main-ready", then "ready".
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

start_app
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
events="$(jq -r '.event' "$e2e_workdir/report.jsonl" | head -n 2 | tr '\n' ' ')"
[ "$events" = "main-ready ready " ] || fail "events in wrong order: $events"
report_any '.event == "ready" and (.hotkeyOk | type == "boolean")' \
  || fail "ready has no boolean hotkeyOk"
report_all '.at | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+\\+00:00$")' \
  || fail "report lines lack the UTC time"
echo "startup_ready: ok"
