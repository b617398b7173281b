#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The first snip after start-up against the later ones: SESSIONS fresh
# sessions (default 5), each starting tarvio_app as a user would, waiting
# until its tray is up and its settings page has loaded, then SNIPS snips
# (default 4): F1, until the overlay reports itself revealed, Escape. Prints
# each session's times (F1 sent → "overlay-revealed" in the report, ms) and
# the medians of the first and of the later snips.
#   bench/first_snip.sh [SESSIONS] [SNIPS]
# TARVIO_SCREEN sets the screen (1920×1080 by default). FIRST_SNIP_APPS="A B"
# names programs to compare (default the build's tarvio_app): the sessions
# take them in turn, so both meet the same load, and each gets its medians.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/clean_start.sh"
sessions="${1:-5}"
snips="${2:-4}"

if [ -z "${FIRST_SNIP_IN_SESSION:-}" ]; then
  read -r -a apps <<<"${FIRST_SNIP_APPS:-${TARVIO_BUILD_DIR:-$here/../build/release}/apps/tarvio_app/tarvio_app}"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  for session in $(seq 1 "$sessions"); do
    for i in "${!apps[@]}"; do
      line="$(env FIRST_SNIP_IN_SESSION=1 FIRST_SNIP_APP="${apps[$i]}" TARVIO_SCREEN="${TARVIO_SCREEN:-1920x1080x24}" \
        "$here/../scripts/xsession" bash "${BASH_SOURCE[0]}" "$sessions" "$snips" 2>/dev/null | grep '^times' || true)"
      echo "session $session, $(basename "${apps[$i]}"): ${line:-failed}"
      [ -n "$line" ] && echo "${line#times }" >>"$work/$i"
    done
  done
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  median() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
  for i in "${!apps[@]}"; do
    [ -f "$work/$i" ] || continue
    echo "$(basename "${apps[$i]}"): first snip median $(awk '{print $1}' "$work/$i" | median) ms" \
      "(spread $(awk '{print $1}' "$work/$i" | sort -n | sed -n '1p;$p' | paste -sd-) ms)," \
      "later snips median $(awk '{for (i = 2; i <= NF; i++) print $i}' "$work/$i" | median) ms"
  done
  exit 0
fi

app="$FIRST_SNIP_APP"
work="$(mktemp -d)"
cleanup() { stop_clean_app 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
start_clean_app "$app" "$work"
wait_until 60 grep -q '"event":"ready"' "$work/report.jsonl" || { echo "the app never got ready" >&2; exit 1; }
wait_until 90 grep -q '"name":"about-view"' "$work/report.jsonl" || { echo "the settings page never loaded" >&2; exit 1; }
# What start-up warms runs after the tray: a user's first F1 comes seconds later.
sleep 3
revealed() { grep -c '"event":"overlay-revealed"' "$work/report.jsonl" || true; }
revealed_more_than() { [ "$(revealed)" -gt "$1" ]; }
overlay_gone() { ! xdotool search --onlyvisible --name '^overlay$' >/dev/null 2>&1; }
times=()
for _ in $(seq 1 "$snips"); do
  before="$(revealed)"
  sent="$(date +%s%N)"
  xdotool key F1
  wait_until 30 revealed_more_than "$before" || { echo "no overlay-revealed" >&2; exit 1; }
  at="$(grep '"event":"overlay-revealed"' "$work/report.jsonl" | tail -n 1 | jq -r .at)"
  times+=($(( ($(date -d "$at" +%s%N) - sent) / 1000000 )))
  sleep 1
  xdotool key Escape
  wait_until 10 overlay_gone || true
  sleep 1
done
echo "times ${times[*]}"
