#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The scrolling capture's user scripts run ROUNDS times in a row each (default
# 5), the last round with every core busy (SCROLL_BUSY=1), each in its own X
# session. Prints one line per run (the comparison's counts of rows lost,
# doubled and not of the page) and the passes per script.
#   bench/scroll_user_rounds.sh [ROUNDS] [script…]
#   (default scripts: fixed bands, animated, pictures that load in view
#   swapped or faded in, a fixed background, log runs with pauses and without,
#   row limit, xterm)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-5}"
shift || true
scripts=("$@")
[ "${#scripts[@]}" -gt 0 ] || scripts=(scroll_fixed_bands scroll_animated scroll_lazy_pictures scroll_fading_pictures scroll_fixed_backdrop scroll_log_runs scroll_log_runs_unbroken scroll_row_limit scroll_xterm)
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
for script in "${scripts[@]}"; do
  passed=0
  for round in $(seq 1 "$rounds"); do
    busy=0
    [ "$round" -eq "$rounds" ] && busy=1
    if SCROLL_BUSY=$busy timeout 600 "$root/scripts/xsession" bash "$root/tests/user/$script.sh" >"$log" 2>&1; then
      passed=$((passed + 1))
      verdict=pass
    else
      verdict=FAIL
    fi
    counts="$(grep -m1 '^capture ' "$log" || grep -m1 '^FAIL' "$log" || echo 'no result')"
    echo "$script round $round (busy $busy): $verdict — $counts"
  done
  echo "$script: $passed of $rounds passed"
done
