#!/usr/bin/env bash
# A page whose signs of life stop counting (E2E_WATCHDOG_STALL: its beats and
# its answers to the watchdog's question) is given up by the watchdog once the
# question has gone unanswered (four times E2E_WATCHDOG_MS): the session is
# force-finished and its overlays go. The silence limit is short (0.2 s, so
# the page is given up 1 s after its last sign) to come well before the
# automatic snip's own copy, which ends the session about 2.5 s after ready.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
command -v xdotool >/dev/null || fail "xdotool missing: install xdotool"

start_app E2E_AUTOSNIP=1 E2E_WATCHDOG_STALL=1 E2E_WATCHDOG_MS=200
wait_for 60 report_has '"event":"watchdog-force-finish"' || fail "no watchdog-force-finish"
[ "$(grep -c '"event":"watchdog-force-finish"' "$e2e_workdir/report.jsonl")" -eq 1 ] || fail "force-finished more than once"
no_overlay() { ! xdotool search --name '^overlay$' >/dev/null 2>&1; }
wait_for 10 no_overlay || fail "an overlay window is still there"
echo "snip_watchdog: ok"
