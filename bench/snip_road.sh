#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The snip road as a user meets it, timed from outside on the real program
# and on the peer tool (`flameshot gui`) in the same X session, round by
# round in alternating order, on a busy desktop picture, first with the
# machine as it is ("quiet") and then with one busy loop per core ("busy"):
#   start-up → tray icon, and the first snip after it;
#   F1 → the frozen screen up (Tarvio: its window's dimmed backdrop; the
#     peer: any change), and for Tarvio also F1 → its page's first frame on
#     the screen (the shortcut panel in the screen's pixels), the moment its
#     overlay is usable: both against the peer's first change;
#   a 3 s drag at 100 pointer moves a second: screen updates a second, as
#     the X server reports them (DAMAGE), whoever draws them;
#   select all, copy → a new clipboard owner;
#   PSS of each program and its processes 15 s after the last snip.
# Prints medians with their spread (interquartile range and extremes), the
# paired ratios Tarvio / peer, the targets, and Tarvio's reveal step by step
# from its log. Needs flameshot installed
# (`apt-get install flameshot`; a benchmark-only tool, not a dependency).
#   bench/snip_road.sh [ROUNDS]      snips per load (default 10), after
#                                    SNIP_ROAD_STARTS start-ups (default 5)
#   SNIP_ROAD_SCREENS="1920x1080 3840x2160"  SNIP_ROAD_LOADS="quiet busy"
#   SNIP_ROAD_KEEP=<dir> keeps the raw JSON lines there.
# Build first. Say what else ran on the machine with the figures.
set -euo pipefail
rounds="${1:-10}"
starts="${SNIP_ROAD_STARTS:-5}"
screens="${SNIP_ROAD_SCREENS:-1920x1080 3840x2160}"
loads="${SNIP_ROAD_LOADS:-quiet busy}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
command -v flameshot >/dev/null || { echo "snip_road: the peer tool is missing: apt-get install flameshot" >&2; exit 1; }
command -v node >/dev/null || { echo "snip_road: node missing (scripts/setup installs it)" >&2; exit 1; }
out="${SNIP_ROAD_KEEP:-$(mktemp -d)}"
mkdir -p "$out"
[ -n "${SNIP_ROAD_KEEP:-}" ] || trap 'rm -rf "$out"' EXIT

echo "machine: $(nproc) cores, load before $(cut -d' ' -f1-3 /proc/loadavg)"
for screen in $screens; do
  # Only the JSON lines: the session's daemons print to the same output.
  TARVIO_SCREEN="${screen}x24" "$root/scripts/xsession" bash "$root/bench/snip_road_session.sh" \
    "$rounds" "$starts" "$loads" >"$out/$screen.out" 2>"$out/$screen.err" ||
    { tail -n 20 "$out/$screen.err" >&2; exit 1; }
  grep '^{' "$out/$screen.out" >"$out/$screen.jsonl" || true
  node "$root/bench/snip_road_summary.mjs" "$screen" "$out/$screen.jsonl"
done
echo "load after $(cut -d' ' -f1-3 /proc/loadavg)"
