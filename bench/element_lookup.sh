#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How long the overlay waits for a window's user-interface elements, on the
# real program as a user runs it, in ROUNDS snips: the first lookup of each
# snip (the page's own, for the GTK 3 window under the pointer as the overlay
# shows), a second one of the same kind of window, and a GTK 4 window
# (gnome-calculator). The times are the page's own ("dump-ms": request sent
# to answer read).
#   bench/element_lookup.sh [ROUNDS]        (default 5; build first)
# Prints one JSON line per lookup and the medians.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/clean_start.sh"
rounds="${1:-5}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
run_in_own_session ELEMENT_LOOKUP_INSIDE "${BASH_SOURCE[0]}" "$rounds"

build="${TARVIO_BUILD_DIR:-$root/build/release}"
app="$build/apps/tarvio_app/tarvio_app"
test_window="$build/tools/uia_test_window/uia_test_window"
for tool in xdotool jq gnome-calculator; do
  command -v "$tool" >/dev/null || { echo "element_lookup: $tool missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -x "$app" ] && [ -x "$test_window" ] || { echo "element_lookup: build first ($app)" >&2; exit 1; }

work="$(mktemp -d)"
pid=""
others=()
cleanup() {
  stop_clean_app
  [ "${#others[@]}" -eq 0 ] || kill "${others[@]}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$test_window" "$work/first.json" 60 80 &
others+=($!)
"$test_window" "$work/second.json" 60 520 &
others+=($!)
gnome-calculator >/dev/null 2>&1 &
others+=($!)
calculator() { xdotool search --onlyvisible --name '^Calculator$' 2>/dev/null | head -1; }
wait_until 30 test -s "$work/first.json" && wait_until 30 test -s "$work/second.json" && wait_until 30 calculator >/dev/null ||
  { echo "element_lookup: the windows did not show" >&2; exit 1; }
xdotool windowmove "$(calculator)" 700 150
start_clean_app "$app" "$work"
wait_until 60 grep -q '"event":"ready"' "$work/report.jsonl" || { echo "element_lookup: the app never got ready" >&2; exit 1; }
sleep 2
xdotool search --onlyvisible --class '^tarvio$' 2>/dev/null | while read -r w; do xdotool windowminimize "$w" 2>/dev/null || true; done
sleep 1

centre() { jq -r '.button | "\(.x + .width / 2 | floor) \(.y + .height / 2 | floor)"' "$1"; }
overlay_shown() { xdotool search --onlyvisible --name '^overlay$' >/dev/null 2>&1; }
overlay_gone() { ! overlay_shown; }
samples() { grep -c '"dump-ms"' "$work/report.jsonl" || true; }
# newest_lookup ROUND NAME: the page's time for the lookup that ended last
# (the page sends its samples once a second).
newest_lookup() {
  grep '"dump-ms"' "$work/report.jsonl" | tail -1 |
    jq -c --argjson round "$1" --arg name "$2" '{round: $round, lookup: $name, ms: (.detail["dump-ms"].max | round)}'
}
# wait_lookup ROUND NAME BEFORE: until a sample beyond BEFORE came.
wait_lookup() {
  local seen="$3"
  more() { [ "$(samples)" -gt "$seen" ]; }
  wait_until 20 more || { echo "element_lookup: round $1: no lookup for $2" >&2; exit 1; }
  newest_lookup "$1" "$2"
}
# lookup ROUND NAME X Y: moves there and times the lookup that starts.
lookup() {
  local before
  before="$(samples)"
  xdotool mousemove "$3" "$4"
  sleep 0.05
  xdotool mousemove_relative 1 0
  wait_lookup "$1" "$2" "$before"
}

read -r ax ay < <(centre "$work/first.json")
read -r bx by < <(centre "$work/second.json")
results="$work/results.jsonl"
for round in $(seq 1 "$rounds"); do
  # The first lookup is the page's own: the overlay maps under the pointer.
  xdotool mousemove "$ax" "$ay"
  before="$(samples)"
  xdotool key F1
  wait_until 20 overlay_shown || { echo "element_lookup: the overlay never showed" >&2; exit 1; }
  wait_lookup "$round" first "$before" | tee -a "$results"
  lookup "$round" second "$bx" "$by" | tee -a "$results"
  lookup "$round" gtk4 810 420 | tee -a "$results"
  xdotool key Escape
  wait_until 10 overlay_gone || { echo "element_lookup: the overlay never closed" >&2; exit 1; }
  sleep 1
done
jq -s -c 'group_by(.lookup) | map({lookup: .[0].lookup, medianMs: (map(.ms) | sort | .[length / 2 | floor]),
  firstSnipMs: (map(select(.round == 1)) | .[0].ms)})' "$results"
