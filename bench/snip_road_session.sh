#!/usr/bin/env bash
# One screen size of bench/snip_road.sh, inside scripts/xsession: starts
# tarvio_app as a user would (no test mode, no rendering switch, private
# folders), then for each round presses F1 and watches the root window until
# the dimmed frozen screen is up, drags a selection at 100 pointer moves a
# second, selects the whole display, presses Enter and times the clipboard.
# Prints one JSON line per round and one for the idle memory.
#   bench/snip_road_session.sh ROUNDS [peer]
# SNIP_ROAD_ENV="VAR=value …" adds to the program's environment (A/B runs).
# With "peer" as second argument the same is done with the peer tool's
# `flameshot gui` instead (reveal and copy: its drawing is not ours to count).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/clean_start.sh"
rounds="${1:-9}"
who="${2:-tarvio}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARVIO_BUILD_DIR:-$root/build/release}"
probe="$build/tools/snip_probe/snip_probe"
app="$build/apps/tarvio_app/tarvio_app"
for tool in xsetroot xdotool xclip jq; do
  command -v "$tool" >/dev/null || { echo "snip_road: $tool missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -x "$probe" ] && [ -x "$app" ] || { echo "snip_road: build first ($probe, $app)" >&2; exit 1; }

work="$(mktemp -d)"
pid=""
# SNIP_ROAD_KEEP=<dir> keeps the report and the program's output there.
cleanup() {
  stop_clean_app
  if [ -n "${SNIP_ROAD_KEEP:-}" ]; then mkdir -p "$SNIP_ROAD_KEEP" && cp -r "$work"/*.jsonl "$work"/*.log "$work/home" "$SNIP_ROAD_KEEP"/ 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

read -r W H < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
xsetroot -mod 7 5 -fg '#d03010' -bg '#1040c0'
# The pointer waits in the top-right corner; the shortcut panel sits bottom
# left. Neither area counts when the dimmed frame is judged.
xdotool mousemove $((W - 20)) 20
exclude=(--exclude "$((W - 520)),0,520,420" --exclude "0,$((H - 420)),560,420")

overlay_gone() { ! xdotool search --onlyvisible --name '^overlay$' >/dev/null 2>&1; }
overlay_gone_peer() { ! xdotool search --onlyvisible --class '^flameshot$' >/dev/null 2>&1; }
report_lines() { wc -l <"$work/report.jsonl" 2>/dev/null || echo 0; }

pss_kib() {  # the process and every descendant (its web processes)
  local all="$1" p
  for p in $(pgrep -P "$1"); do all="$all $(pgrep -P "$p" | tr '\n' ' ') $p"; done
  for p in $all; do awk '/^Pss:/ {s += $2} END {print s + 0}' "/proc/$p/smaps_rollup" 2>/dev/null || true; done |
    awk '{s += $1} END {print s}'
}

if [ "$who" = "peer" ]; then
  command -v flameshot >/dev/null || { echo '{"peer":"absent"}'; exit 0; }
  flameshot >/dev/null 2>&1 &
  pid=$!
  sleep 3
  for round in $(seq 1 "$rounds"); do
    # Into a file: the command it runs keeps the probe's output open, and a
    # command substitution would wait for that program to end.
    "$probe" watch --run 'flameshot gui' --until change --timeout 15000 "${exclude[@]}" >"$work/reveal.json" || true
    reveal="$(cat "$work/reveal.json")"
    sleep 1
    # Its editor takes Ctrl+A for the whole display and Ctrl+C to copy it.
    xdotool key ctrl+a
    sleep 0.3
    "$probe" key ctrl+c --timeout 10000 >"$work/copy.json" || true
    copy="$(cat "$work/copy.json")"
    sleep 1
    overlay_gone_peer || xdotool key Escape
    sleep 1
    echo "{\"who\":\"peer\",\"round\":$round,\"reveal\":${reveal:-null},\"copy\":${copy:-null}}"
  done
  exit 0
fi

start_clean_app "$app" "$work" ${SNIP_ROAD_ENV:-}
wait_until 60 grep -q '"event":"ready"' "$work/report.jsonl" || { echo "snip_road: the app never got ready" >&2; tail "$work/app.log" >&2; exit 1; }
# The settings window opens at start; the snip starts from the desktop.
sleep 2
xdotool search --onlyvisible --class tarvio_app 2>/dev/null | while read -r w; do xdotool windowminimize "$w" 2>/dev/null || true; done
sleep 1
pss_start="$(pss_kib "$pid")"

margin=$((H / 10))
for round in $(seq 1 "$rounds"); do
  xdotool mousemove $((W - 20)) 20
  sleep 0.5
  # The key hints panel is part of the page's first frame: the panel box
  # tells when the page itself has painted.
  reveal="$("$probe" watch --key F1 --every 2 --timeout 15000 "${exclude[@]}" --panel "0,$((H - 420)),560,420" || true)"
  before="$(report_lines)"
  "$probe" drag "$margin" "$margin" $((W - margin * 3)) $((H - margin * 2)) --rate 100 --seconds 3
  sleep 1.3
  perf="$(tail -n +"$((before + 1))" "$work/report.jsonl" |
    jq -c -s '[.[] | select(.event == "renderer-input" and .name == "perf" and .detail["frame-gap-ms"] != null)
               | .detail | select(.["frame-gap-ms"].n >= 20)]')"
  gaps="$(jq -c '[.[] | .["frame-gap-ms"] | (.total / .n)]' <<<"$perf")"
  # Where a frame goes: the page's paint and the share of the stage it painted.
  paint="$(jq -c '[.[] | .["redraw-ms"] | select(. != null) | (.total / .n)]' <<<"$perf")"
  share="$(jq -c '[.[] | .["painted-share"] | select(. != null) | (.total / .n)]' <<<"$perf")"
  xdotool key ctrl+a
  sleep 0.3
  copy="$("$probe" key Return --timeout 10000 || true)"
  wait_until 10 overlay_gone || true
  size=""
  if xclip -selection clipboard -t image/png -o >"$work/clip.png" 2>/dev/null; then
    size="$(od -An -tu1 -j16 -N8 "$work/clip.png" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}')"
  fi
  echo "{\"who\":\"tarvio\",\"round\":$round,\"reveal\":${reveal:-null},\"frameGapMeans\":${gaps:-[]},\"paintMsMeans\":${paint:-[]},\"paintedShareMeans\":${share:-[]},\"copy\":${copy:-null},\"clip\":\"$size\"}"
  sleep 1
done
sleep 3
echo "{\"who\":\"tarvio\",\"pssStartKiB\":$pss_start,\"pssIdleKiB\":$(pss_kib "$pid")}"
