#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Many 4K copies in a row as a user makes them (tests/user/copy_4k_in_a_row.sh,
# which the user tier runs with a few rounds), in a 4K session of its own:
# each lost copy is printed with the program's log, then how many were lost.
#   bench/copy_4k_rounds.sh [ROUNDS]   (default 50, some 15 minutes)
# COPY_BUSY=1 keeps every core busy meanwhile.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-50}"
busy=()
if [ -n "${COPY_BUSY:-}" ]; then
  for _ in $(seq "$(nproc)"); do (while :; do :; done) & busy+=($!); done
fi
trap '[ "${#busy[@]}" -eq 0 ] || kill "${busy[@]}" 2>/dev/null' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
TARVIO_SCREEN=3840x2160x24 COPY_ROUNDS="$rounds" timeout $((rounds * 60 + 120)) \
  "$root/scripts/xsession" bash "$root/tests/user/copy_4k_in_a_row.sh" 2>&1 | grep -v 'dbus-daemon\|^\*\*\|SpiRegistry'
status=${PIPESTATUS[0]}
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
