#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How long a user waits for a window's user-interface elements in a snip, on
# the real program as a user runs it, in ROUNDS snips, first on the machine as
# it is ("quiet") and then with every core busy (one busy loop per core). Per
# snip: the first lookup (the GTK 3 window under the pointer as F1 is
# pressed), a later one of the same kind of window, and a GTK 4 window
# (gnome-calculator). Two figures, both the page's own:
#   hoverMs  the wait the user sees: from the pointer's first move over the
#            window until its elements are there (0 when they already were)
#   dumpMs   request sent to answer read
#   bench/element_lookup.sh [ROUNDS]        (default 5; build first)
# Prints one JSON line per lookup and the medians per condition and lookup;
# a failure prints its reason (on the standard output, which is all that the
# session passes on).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/clean_start.sh"
rounds="${1:-5}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
run_in_own_session ELEMENT_LOOKUP_INSIDE "${BASH_SOURCE[0]}" "$rounds"

build="${TARVIO_BUILD_DIR:-$root/build/release}"
app="$build/apps/tarvio_app/tarvio_app"
test_window="$build/tools/uia_test_window/uia_test_window"
for tool in xdotool jq gnome-calculator; do
  command -v "$tool" >/dev/null || { echo "element_lookup: $tool missing (scripts/setup installs it)"; exit 1; }
done
[ -x "$app" ] && [ -x "$test_window" ] || { echo "element_lookup: build first ($app)"; exit 1; }

work="$(mktemp -d)"
pid=""
others=()
busy=()
cleanup() {
  stop_clean_app
  [ "${#busy[@]}" -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true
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
  { echo "element_lookup: the windows did not show"; exit 1; }
xdotool windowmove "$(calculator)" 700 150
start_clean_app "$app" "$work"
wait_until 60 grep -q '"event":"ready"' "$work/report.jsonl" || { echo "element_lookup: the app never got ready"; exit 1; }
sleep 2
xdotool search --onlyvisible --class '^tarvio$' 2>/dev/null | while read -r w; do xdotool windowminimize "$w" 2>/dev/null || true; done
sleep 1

centre() { jq -r '.button | "\(.x + .width / 2 | floor) \(.y + .height / 2 | floor)"' "$1"; }
overlay_shown() { xdotool search --onlyvisible --name '^overlay$' >/dev/null 2>&1; }
overlay_gone() { ! overlay_shown; }
# The page sends its samples once a second; each lookup gives one "hover-ms".
hover_samples() { grep -c '"hover-ms"' "$work/report.jsonl" || true; }
wait_hover() {  # NAME BEFORE
  local seen="$2"
  more() { [ "$(hover_samples)" -gt "$seen" ]; }
  wait_until 60 more || { failed="no lookup for $1"; return 1; }
}
# lookup NAME X Y: moves there as a hand does (the last step a pixel) and
# waits until the window's elements are there.
lookup() {
  local before
  before="$(hover_samples)"
  xdotool mousemove "$2" "$3"
  sleep 0.05
  xdotool mousemove_relative 1 0
  wait_hover "$1" "$before"
}
# snip_figures CONDITION ROUND FROM: the snip's samples from report line FROM
# on, in their order: first, later, gtk4.
snip_figures() {
  tail -n "+$3" "$work/report.jsonl" | jq -c -s --arg condition "$1" --argjson round "$2" '
    [.[] | select(.name == "perf") | .detail] as $perf
    | [$perf[] | .["hover-ms"] | select(.) | .max | round] as $hover
    | [$perf[] | .["dump-ms"] | select(.) | .max | round] as $dump
    | ["first", "later", "gtk4"] | to_entries[]
    | {condition: $condition, round: $round, lookup: .value, hoverMs: $hover[.key], dumpMs: $dump[.key]}'
}

read -r ax ay < <(centre "$work/first.json")
read -r bx by < <(centre "$work/second.json")
results="$work/results.jsonl"
# A round that fails (a machine too busy for the snip to come up, say) is
# reported as such, and the next one goes on.
failed=""
snip_round() {
  local before
  before="$(hover_samples)"
  xdotool key F1
  wait_until 60 overlay_shown || { failed="the overlay never showed"; return 1; }
  # The first lookup: the hand that pressed F1 rests on the window.
  sleep 0.2
  xdotool mousemove_relative 1 0
  wait_hover first "$before" && lookup later "$bx" "$by" && lookup gtk4 810 420 || return 1
  sleep 1.2  # the last samples reach the report
}
run_rounds() {  # CONDITION
  local round from
  for round in $(seq 1 "$rounds"); do
    xdotool mousemove "$ax" "$ay"
    from=$(($(wc -l <"$work/report.jsonl") + 1))
    failed=""
    snip_round || true
    xdotool key Escape
    wait_until 30 overlay_gone || failed="${failed:-the overlay never closed}"
    if [ -n "$failed" ]; then
      jq -n -c --arg condition "$1" --argjson round "$round" --arg failed "$failed" \
        '{condition: $condition, round: $round, failed: $failed}'
    else
      snip_figures "$1" "$round" "$from" | tee -a "$results"
    fi
    sleep 1
  done
}
run_rounds quiet
for _ in $(seq 1 "$(nproc)"); do
  (while :; do :; done) &
  busy+=($!)
done
sleep 1
run_rounds busy
[ -s "$results" ] || { echo "element_lookup: no round succeeded"; exit 1; }
jq -s -c 'group_by([.condition, .lookup]) | map({condition: .[0].condition, lookup: .[0].lookup,
  medianHoverMs: (map(.hoverMs) | sort | .[length / 2 | floor]),
  medianDumpMs: (map(.dumpMs) | sort | .[length / 2 | floor]),
  firstSnipHoverMs: (map(select(.round == 1)) | .[0].hoverMs)}) | .[]' "$results"
