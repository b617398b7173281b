#!/usr/bin/env bash
# Two RandR monitors give two overlay windows, each revealed once its page
# reports ready. Runs itself again inside an Xorg session with two monitors.
if [ -z "${TARVIO_MONITORS:-}" ]; then
  export TARVIO_MONITORS="1280x720+0+0,1024x768+1280+0"
  exec "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xsession" bash "${BASH_SOURCE[0]}"
fi
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Long limits, so each overlay is revealed by its page's ready report even on
# a loaded machine.
start_app E2E_AUTOSNIP=1 E2E_OVERLAY_REVEAL_MS=30000 E2E_FROZEN_WAIT_MS=30000 E2E_WATCHDOG_MS=30000
revealed_both() {
  [ "$(grep '"event":"overlay-revealed"' "$e2e_workdir/report.jsonl" 2>/dev/null | jq -r 'select(.reason == "Ready") | .label' | sort -u | wc -l)" -eq 2 ]
}
wait_for 60 revealed_both || fail "expected two overlays revealed on their ready reports"
[ "$(grep '"event":"overlay-ready"' "$e2e_workdir/report.jsonl" | jq -r .displayId | sort -u | wc -l)" -eq 2 ] \
  || fail "expected a ready report from each display"
echo "snip_two_monitors: ok"
