#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Where the program's memory sits: PSS of tarvio_app and of each process it
# started (web processes, the network process, helpers), with every shared
# page split only among the processes of its own X session (tools/session_pss
# reads /proc/<pid>/pagemap: other programs' web processes on the machine do
# not take a share), at start, during a snip (overlay shown, scroll HUD
# prewarmed), idle 3 s and 15 s after that snip was dragged and copied, and
# idle 3 s and 15 s after ROUNDS snips; then the program's own growth from
# the first snip to the last.
#   bench/idle_memory.sh [ROUNDS]        (default 10; build first; as root)
#   TARVIO_SCREEN=3840x2160x24 bench/idle_memory.sh
#   IDLE_MEMORY_PICTURE=plain            the server's plain background instead
#                                        of the snip road's busy desktop picture
# Runs the real program in its own scripts/xsession, with a clean
# environment as a desktop session starts it (no test mode, no rendering
# switch). Prints one table per moment and one JSON line per moment.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/clean_start.sh"
rounds="${1:-10}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
run_in_own_session IDLE_MEMORY_INSIDE "${BASH_SOURCE[0]}" "$rounds"

build="${TARVIO_BUILD_DIR:-$root/build/release}"
app="$build/apps/tarvio_app/tarvio_app"
probe="$build/tools/snip_probe/snip_probe"
for tool in xdotool jq; do
  command -v "$tool" >/dev/null || { echo "idle_memory: $tool missing (scripts/setup installs it)" >&2; exit 1; }
done
for program in "$app" "$probe" "$build/tools/session_pss/session_pss"; do
  [ -x "$program" ] || { echo "idle_memory: build first ($program)" >&2; exit 1; }
done

work="$(mktemp -d)"
pid=""
cleanup() {
  stop_clean_app
  rm -rf "$work"
}
trap cleanup EXIT

overlay_shown() { wide_window_up "$W" --name '^overlay$'; }
overlay_gone() { ! overlay_shown; }

# One JSON object per process: its name, PSS and the anonymous, file and
# shared-memory shares of it (KiB), split among the session's processes.
breakdown() { session_pss "$pid"; }

# IDLE_MEMORY_MAPS=1: the largest mappings of each process, by PSS.
top_mappings() {
  local p
  for p in $(descendants "$pid"); do
    [ -r "/proc/$p/smaps" ] || continue
    echo "  -- $(cat "/proc/$p/comm" 2>/dev/null) [$p], largest mappings (PSS KiB):"
    awk '/^[0-9a-f]+-[0-9a-f]+ / {name = ($6 == "" ? "[anon]" : $6)} /^Pss:/ {pss[name] += $2}
         END {for (n in pss) print pss[n], n}' "/proc/$p/smaps" 2>/dev/null | sort -rn | head -8 | sed 's/^/     /'
  done
}

report() {  # report MOMENT
  local list
  list="$(breakdown)"
  echo "== $1 (load $(cut -d' ' -f1 /proc/loadavg))"
  jq -r '.[] | "  \(.name) [\(.pid)]: PSS \(.pss / 1024 | round) MiB (anon \(.anon / 1024 | round), file \(.file / 1024 | round), shmem \(.shmem / 1024 | round))"' <<<"$list"
  jq -r '"  total PSS \(map(.pss) | add / 1024 | round) MiB in \(length) processes"' <<<"$list"
  [ -n "${IDLE_MEMORY_MAPS:-}" ] && top_mappings
  jq -c --arg moment "$1" '{moment: $moment, totalKiB: (map(.pss) | add), processes: .}' <<<"$list" |
    tee -a "$work/moments.jsonl"
}

snip_and_copy() {
  xdotool key F1
  wait_until 15 overlay_shown || { echo "idle_memory: the overlay never showed" >&2; exit 1; }
  # The scroll HUD is built a second after the capture.
  sleep 1.5
  [ "${1:-}" = "report" ] && report "during a snip (overlay shown, HUD prewarmed)"
  # A 3 s drag across the screen, as a user selects, then all and copy.
  xdotool mousemove 40 40 mousedown 1
  for i in $(seq 1 150); do xdotool mousemove $((40 + i * (W - 160) / 150)) $((40 + i * (H - 120) / 150)); sleep 0.02; done
  xdotool mouseup 1
  sleep 0.3
  xdotool key ctrl+a
  sleep 0.3
  xdotool key Return
  wait_until 10 overlay_gone || { echo "idle_memory: the overlay never closed" >&2; exit 1; }
}

read -r W H < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
[ "${IDLE_MEMORY_PICTURE:-busy}" = plain ] || "$probe" desktop
start_clean_app "$app" "$work" ${IDLE_MEMORY_ENV:-}
wait_until 60 grep -q '"event":"ready"' "$work/report.jsonl" || { echo "idle_memory: the app never got ready" >&2; exit 1; }
sleep 2
xdotool search --onlyvisible --class '^tarvio$' 2>/dev/null | while read -r w; do xdotool windowminimize "$w" 2>/dev/null || true; done
echo "screen ${W}x${H}, ${IDLE_MEMORY_PICTURE:-busy} desktop picture"
xdotool mousemove $((W / 2)) $((H / 2))
sleep 1
report "start"
snip_and_copy report
sleep 3
report "idle 3 s after one snip"
# Web processes free a closed page's memory on their own timers.
sleep 12
report "idle 15 s after one snip"
for _ in $(seq 2 "$rounds"); do
  snip_and_copy
  sleep 1
done
sleep 3
report "idle 3 s after $rounds snips"
sleep 12
report "idle 15 s after $rounds snips"
# The program's own process and the whole of it, from the first snip to the
# last (both 15 s after their snip).
jq -rs --arg first "idle 15 s after one snip" --arg last "idle 15 s after $rounds snips" --argjson n "$rounds" '
  (map(select(.moment == $first))[0]) as $a | (map(select(.moment == $last))[0]) as $b |
  def own(m): (m.processes | map(select(.name == "tarvio_app"))[0].pss // 0) / 1024;
  "growth from snip 1 to snip \($n): tarvio_app \(own($a) | round) → \(own($b) | round) MiB (\(own($b) - own($a) | round | tostring) MiB, target ≤ 10), all processes \($a.totalKiB / 1024 | round) → \($b.totalKiB / 1024 | round) MiB (target ≤ 300 after 10 snips)"' \
  "$work/moments.jsonl"
