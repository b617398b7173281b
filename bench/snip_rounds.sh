#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Snips in a row as a user makes them, on a busy machine: F1, a drag made as
# soon as the overlay shows, Ctrl+C, round after round on a noisy desktop
# picture (bench/snip_rounds_session.sh), with busy loops on every core, at
# 1080p and then at 4K, each in an X session of its own. Prints each lost
# round with the program's log, and last how many were copied:
#   snip rounds, 2 busy loops per core: 1080p 30 of 30 copied, 4K 10 of 10 copied
#   bench/snip_rounds.sh [ROUNDS_1080P [ROUNDS_4K]]   (default 30 and 10; some 15 minutes)
# SNIP_BUSY sets the busy loops per core (default 2; 0 for none). Exits 1
# when a copy was lost. Build first; say what else ran on the machine.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds_1080="${1:-30}"
rounds_4k="${2:-10}"
per_core="${SNIP_BUSY:-2}"
busy=()
for _ in $(seq $((per_core * $(nproc)))); do
  (while :; do :; done) &
  busy+=($!)
done
trap '[ "${#busy[@]}" -eq 0 ] || kill "${busy[@]}" 2>/dev/null' EXIT

echo "machine: $(nproc) cores, $per_core busy loops per core, load before $(cut -d' ' -f1-3 /proc/loadavg)"
summary=()
status=0
for run in "1920x1080 1080p $rounds_1080" "3840x2160 4K $rounds_4k"; do
  read -r screen name rounds <<<"$run"
  [ "$rounds" -gt 0 ] || continue
  out="$(mktemp)"
  TARVIO_SCREEN="${screen}x24" timeout $((rounds * 240 + 600)) "$root/scripts/xsession" \
    bash "$root/bench/snip_rounds_session.sh" "$rounds" 2>&1 | grep -v 'dbus-daemon\|^\*\*\|SpiRegistry' | tee "$out"
  result="$(grep '^{"screen"' "$out" | tail -n 1)"
  rm -f "$out"
  if [ -z "$result" ]; then
    summary+=("$name: the session failed")
    status=1
    continue
  fi
  copied="$(sed 's/.*"copied":\([0-9]*\).*/\1/' <<<"$result")"
  [ "$copied" -eq "$rounds" ] || status=1
  summary+=("$name $copied of $rounds copied")
done
echo "load after $(cut -d' ' -f1-3 /proc/loadavg)"
joined="$(printf '%s, ' "${summary[@]}")"
echo "snip rounds, $per_core busy loops per core: ${joined%, }"
exit "$status"
