#!/usr/bin/env bash
# The snip road as a user meets it, timed from outside on the real program:
#   F1 → the first painted overlay frame (the frozen screen dimmed, sampled
#        from the root window), and the page's own first frame (its key hints
#        panel shown), at 1920×1080 and 3840×2160;
#   the drag repaint (the page's own frame-gap counter, 100 pointer moves a
#        second);
#   Enter → a PNG of the whole display on the clipboard;
#   the idle memory (PSS of the program and its web processes) after snips;
#   the 4K freeze (capture + PNG + Base64) from capture_bench.
# The peer tool (`flameshot gui`: reveal, and Ctrl+A Ctrl+C for the copy) is
# timed the same way when it is installed.
#   bench/snip_road.sh [ROUNDS]        (default 9; build first)
# Each figure is the median over the rounds after the first; the first snip
# after start is shown on its own. Say the load (uptime) with the figures.
set -euo pipefail
rounds="${1:-9}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARVIO_BUILD_DIR:-$root/build/release}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for screen in 1920x1080 3840x2160; do
  for who in tarvio peer; do
    # Only the JSON lines: daemons of the session (the accessibility
    # registry) may print to the same output.
    TARVIO_SCREEN="${screen}x24" "$root/scripts/xsession" bash "$root/bench/snip_road_session.sh" "$rounds" "$who" \
      >"$out/$who-$screen.out" 2>"$out/$who-$screen.err" || { cat "$out/$who-$screen.err" >&2; exit 1; }
    grep '^{' "$out/$who-$screen.out" >"$out/$who-$screen.jsonl" || true
  done
done
# Warm: each repetition opens a new capture connection, whose first freezes
# grow its buffers (page faults); three seconds of freezes per repetition
# measure what a freeze costs once they are in place.
freeze="$(TARVIO_SCREEN=3840x2160x24 "$root/scripts/xsession" "$build/bench/capture_bench" \
  --benchmark_filter='BM_FreezeDisplay/3840' --benchmark_min_time=3 --benchmark_repetitions=5 \
  --benchmark_format=json 2>/dev/null |
  jq '[.benchmarks[] | select(.aggregate_name == "median")][0].real_time')"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { jq -s 'map(select(. != null and . >= 0)) | sort | if length == 0 then null else .[(length - 1) / 2 | floor] end'; }
later() { jq -c "select(.round != null and .round > 1) | $2" "$1"; }
first() { jq -c "select(.round == 1) | $2" "$1"; }

for screen in 1920x1080 3840x2160; do
  ours="$out/tarvio-$screen.jsonl"
  peer="$out/peer-$screen.jsonl"
  reveal="$(later "$ours" '.reveal.paintedMs' | median)"
  mapped="$(later "$ours" '.reveal.mappedMs' | median)"
  page="$(later "$ours" '.reveal.panelMs' | median)"
  black="$(jq -s '[.[] | select(.round != null) | .reveal.blackFrames // 0] | add' "$ours")"
  gap="$(later "$ours" '.frameGapMeans[]' | median)"
  copy="$(later "$ours" '.copy.clipboardMs' | median)"
  peer_reveal="$(later "$peer" '.reveal.paintedMs' 2>/dev/null | median)"
  echo "== $screen"
  echo "reveal (F1 → dimmed frame) median ${reveal} ms, window mapped ${mapped} ms, first snip after start $(first "$ours" '.reveal.paintedMs') ms, black frames seen ${black}"
  echo "page painted (F1 → its key hints panel shown) median ${page} ms"
  if [ "$peer_reveal" != "null" ]; then
    peer_copy="$(later "$peer" '.copy.clipboardMs' | median)"
    echo "peer reveal median ${peer_reveal} ms, ratio $(jq -n "$reveal / $peer_reveal * 100 | round / 100")"
    if [ "$peer_copy" != "null" ]; then
      echo "peer copy median ${peer_copy} ms, ratio $(jq -n "$copy / $peer_copy * 100 | round / 100")"
    fi
  else
    echo "peer: flameshot not installed, no ratio"
  fi
  paint="$(later "$ours" '.paintMsMeans[]?' | median)"
  share="$(later "$ours" '.paintedShareMeans[]?' | median)"
  echo "drag frame gap (per-second means) median ${gap} ms; the page's paint ${paint} ms a frame, over ${share} of the stage"
  echo "copy (Enter → clipboard, whole display) median ${copy} ms; clipboard sizes: $(jq -r 'select(.clip != null) | .clip' "$ours" | sort | uniq -c | tr '\n' ' ')"
  echo "memory: $(jq -r 'select(.pssIdleKiB != null) | "PSS at start \(.pssStartKiB / 1024 | round) MiB, idle after the snips \(.pssIdleKiB / 1024 | round) MiB"' "$ours")"
done
echo "== freeze 3840×2160 (capture + PNG + Base64), warm, median ${freeze} ms"
