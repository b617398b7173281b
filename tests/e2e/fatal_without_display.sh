#!/usr/bin/env bash
# Without an X display the application cannot be built: the program stops
# with "error while running Tarvio" and exit code 101, and writes no report.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

set +e
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$e2e_workdir/home" E2E=1 E2E_REPORT="$e2e_workdir/report.jsonl" \
  timeout 20 "$TARVIO_APP" >"$e2e_workdir/app.log" 2>&1
status=$?
set -e
[ "$status" -eq 101 ] || fail "exit code $status, expected 101"
grep -q '^error while running Tarvio: ' "$e2e_workdir/app.log" || fail "no fatal text"
[ ! -e "$e2e_workdir/report.jsonl" ] || fail "set-up ran without a display"
echo "fatal_without_display: ok"
