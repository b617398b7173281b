#!/usr/bin/env bash
# One screen size of bench/snip_road.sh, inside scripts/xsession: Tarvio and
# the peer tool (`flameshot gui`) side by side in the same session, on a
# busy desktop picture, round by round in alternating order, quiet and then
# with one busy loop per core. Prints one JSON line per measurement:
#   {"who","load","kind","round",…}
# kind "start":  launch → tray icon docked (startMs), then the first snip
#                 after it (firstRevealMs)
# kind "snip":   F1 / `flameshot gui` → the frozen screen up (revealMs; for
#                 Tarvio also → its page's own first frame, pageMs), a
#                 3 s drag at 100 pointer moves a second (dragFps, the screen
#                 updates the X server reports), select all and copy → a new
#                 clipboard owner (copyMs) and the picture's size (clip)
# kind "memory": PSS of the program and every process it started, 15 s
#                 after the last snip (pssKiB)
#   bench/snip_road_session.sh ROUNDS STARTS LOADS
# SNIP_ROAD_ENV="VAR=value …" adds to Tarvio's environment (A/B runs).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/clean_start.sh"
rounds="$1"
starts="$2"
loads="$3"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARVIO_BUILD_DIR:-$root/build/release}"
probe="$build/tools/snip_probe/snip_probe"
app="$build/apps/tarvio_app/tarvio_app"
for tool in xdotool xclip jq flameshot; do
  command -v "$tool" >/dev/null || { echo "snip_road: $tool missing (apt-get install $tool)" >&2; exit 1; }
done
[ -x "$probe" ] && [ -x "$app" ] || { echo "snip_road: build first ($probe, $app)" >&2; exit 1; }

work="$(mktemp -d)"
pid=""
peer_pid=""
tray_pid=""
busy_pids=()
stop_busy() {
  [ "${#busy_pids[@]}" -gt 0 ] || return 0
  kill "${busy_pids[@]}" 2>/dev/null || true
  wait "${busy_pids[@]}" 2>/dev/null || true
  busy_pids=()
}
stop_peer() {
  if [ -n "$peer_pid" ]; then kill "$peer_pid" 2>/dev/null || true; wait "$peer_pid" 2>/dev/null || true; fi
  peer_pid=""
}
cleanup() {
  stop_busy
  stop_clean_app
  stop_peer
  [ -n "$tray_pid" ] && kill "$tray_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

read -r W H < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
"$probe" desktop
"$probe" tray >"$work/tray.jsonl" &
tray_pid=$!
# The pointer waits in the top-right corner and Tarvio's shortcut panel sits
# bottom left: neither area counts when the frozen screen is judged.
exclude=(--exclude "$((W - 520)),0,520,420" --exclude "0,$((H - 420)),560,420")
margin=$((H / 10))

# The peer tool with a home of its own: no update check, no first-start
# questions; its capture looks as it does by default.
peer_home="$work/peer-home"
mkdir -p "$peer_home/.config/flameshot"
printf '[General]\ncheckForUpdates=false\nstartupLaunch=false\nshowStartupLaunchMessage=false\n' \
  >"$peer_home/.config/flameshot/flameshot.ini"
start_peer() {
  env HOME="$peer_home" XDG_CONFIG_HOME="$peer_home/.config" flameshot >/dev/null 2>&1 &
  peer_pid=$!
}
peer_gui() { env HOME="$peer_home" XDG_CONFIG_HOME="$peer_home/.config" flameshot gui >/dev/null 2>&1 & }

tarvio_overlay_up() { xdotool search --onlyvisible --name '^overlay$' >/dev/null 2>&1; }
peer_overlay_up() { xdotool search --onlyvisible --class '^flameshot$' >/dev/null 2>&1; }
none_up() { ! tarvio_overlay_up && ! peer_overlay_up; }

docked_after() {  # docked_after EPOCH: seconds from EPOCH to the next icon docking after it
  jq -r --argjson t "$1" 'select(.event == "dock" and .at >= $t) | .at - $t' "$work/tray.jsonl" | head -1
}
wait_docked() {
  local since="$1"
  for _ in $(seq 1 600); do
    [ -n "$(docked_after "$since")" ] && return 0
    sleep 0.05
  done
  return 1
}
ms() { awk -v s="$1" 'BEGIN { if (s == "") print -1; else printf "%.1f", s * 1000 }'; }

pss_kib() {  # the process and every process below it
  local all="$1" p
  for p in $(pgrep -P "$1"); do all="$all $(pgrep -P "$p" | tr '\n' ' ') $p"; done
  for p in $all; do awk '/^Pss:/ {s += $2} END {print s + 0}' "/proc/$p/smaps_rollup" 2>/dev/null || true; done |
    awk '{s += $1} END {print s}'
}

# One snip of either program: reveal, drag, select all, copy, clipboard size.
snip_tarvio() {
  xdotool mousemove $((W - 20)) 20
  sleep 0.3
  # The shortcut panel is the page's own first frame: waiting for it too
  # keeps the drag from starting before the page takes the pointer.
  "$probe" watch --key F1 --every 2 --timeout 20000 "${exclude[@]}" --panel "0,$((H - 420)),560,420" \
    >"$work/reveal.json" || true
  sleep 0.5
  "$probe" drag "$margin" "$margin" $((W - margin * 3)) $((H - margin * 2)) --rate 100 --seconds 3 >"$work/drag.json"
  sleep 0.3
  xdotool key ctrl+a
  sleep 0.3
  "$probe" key Return --timeout 20000 >"$work/copy.json" || true
  wait_until 20 none_up || xdotool key Escape
}
snip_peer() {
  xdotool mousemove $((W - 20)) 20
  sleep 0.3
  # Into a file: the command it runs keeps the probe's output open.
  "$probe" watch --run "env HOME=$peer_home XDG_CONFIG_HOME=$peer_home/.config flameshot gui" --until change \
    --every 2 --timeout 20000 "${exclude[@]}" >"$work/reveal.json" || true
  wait_until 10 peer_overlay_up || true
  sleep 0.5
  "$probe" drag "$margin" "$margin" $((W - margin * 3)) $((H - margin * 2)) --rate 100 --seconds 3 >"$work/drag.json"
  sleep 0.3
  xdotool key ctrl+a
  sleep 0.3
  "$probe" key ctrl+c --timeout 20000 >"$work/copy.json" || true
  wait_until 20 none_up || xdotool key Escape
}
clip_size() {
  if xclip -selection clipboard -t image/png -o >"$work/clip.png" 2>/dev/null; then
    od -An -tu1 -j16 -N8 "$work/clip.png" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}'
  fi
}
snip_line() {  # snip_line WHO LOAD ROUND
  jq -nc --arg who "$1" --arg load "$2" --argjson round "$3" --arg clip "$(clip_size)" \
    --slurpfile reveal "$work/reveal.json" --slurpfile drag "$work/drag.json" --slurpfile copy "$work/copy.json" \
    '{who: $who, load: $load, kind: "snip", round: $round,
      revealMs: (($reveal[0].paintedMs // -1) | if . < 0 then null else . end),
      pageMs: (($reveal[0].panelMs // -1) | if . < 0 then null else . end),
      dragFps: $drag[0].fps, copyMs: (($copy[0].clipboardMs // -1) | if . < 0 then null else . end), clip: $clip}'
}

# Launch → tray icon, then the first snip a few seconds after, as a user who
# starts the program and soon snips. Tarvio's settings window, shown at its
# start, is put away first.
start_round() {  # start_round WHO LOAD ROUND
  local who="$1" since first
  since="$EPOCHREALTIME"
  if [ "$who" = tarvio ]; then start_clean_app "$app" "$work/tarvio-$3-$2" ${SNIP_ROAD_ENV:-}; else start_peer; fi
  wait_docked "$since" || true
  local start_ms
  start_ms="$(ms "$(docked_after "$since")")"
  sleep 3
  if [ "$who" = tarvio ]; then
    xdotool search --onlyvisible --class '^tarvio$' 2>/dev/null | while read -r w; do xdotool windowminimize "$w" 2>/dev/null || true; done
    sleep 0.5
    xdotool mousemove $((W - 20)) 20
    "$probe" watch --key F1 --every 2 --timeout 20000 "${exclude[@]}" >"$work/first.json" || true
    sleep 0.5
    xdotool key Escape
    stop_clean_app
  else
    xdotool mousemove $((W - 20)) 20
    "$probe" watch --run "env HOME=$peer_home XDG_CONFIG_HOME=$peer_home/.config flameshot gui" --until change \
      --every 2 --timeout 20000 "${exclude[@]}" >"$work/first.json" || true
    sleep 0.5
    xdotool key Escape
    stop_peer
  fi
  wait_until 10 none_up || true
  jq -nc --arg who "$who" --arg load "$2" --argjson round "$3" --argjson start "$start_ms" --slurpfile first "$work/first.json" \
    '{who: $who, load: $load, kind: "start", round: $round, startMs: (if $start < 0 then null else $start end),
      firstRevealMs: (($first[0].paintedMs // -1) | if . < 0 then null else . end)}'
  sleep 1
}

for load in $loads; do
  if [ "$load" = busy ]; then
    for _ in $(seq "$(nproc)"); do
      (while :; do :; done) &
      busy_pids+=($!)
    done
  fi
  echo "{\"kind\":\"load\",\"load\":\"$load\",\"loadavg\":\"$(cut -d' ' -f1-3 /proc/loadavg)\"}"
  for round in $(seq 1 "$starts"); do
    order="tarvio peer"
    [ $((round % 2)) -eq 0 ] && order="peer tarvio"
    for who in $order; do start_round "$who" "$load" "$round"; done
  done

  # Both programs run side by side for the snip rounds.
  start_clean_app "$app" "$work/tarvio-snips-$load" ${SNIP_ROAD_ENV:-}
  start_peer
  wait_until 60 grep -q '"event":"ready"' "$work/tarvio-snips-$load/report.jsonl" ||
    { echo "snip_road: Tarvio never got ready" >&2; exit 1; }
  wait_until 60 grep -q '"name":"about-view"' "$work/tarvio-snips-$load/report.jsonl" || true
  sleep 2
  xdotool search --onlyvisible --class '^tarvio$' 2>/dev/null | while read -r w; do xdotool windowminimize "$w" 2>/dev/null || true; done
  sleep 1
  for round in $(seq 1 "$rounds"); do
    order="tarvio peer"
    [ $((round % 2)) -eq 0 ] && order="peer tarvio"
    for who in $order; do
      if [ "$who" = tarvio ]; then snip_tarvio; else snip_peer; fi
      snip_line "$who" "$load" "$round"
      sleep 1
    done
  done
  sleep 15
  echo "{\"who\":\"tarvio\",\"load\":\"$load\",\"kind\":\"memory\",\"snips\":$rounds,\"pssKiB\":$(pss_kib "$pid")}"
  echo "{\"who\":\"peer\",\"load\":\"$load\",\"kind\":\"memory\",\"snips\":$rounds,\"pssKiB\":$(pss_kib "$peer_pid")}"
  stop_clean_app
  stop_peer
  stop_busy
  echo "{\"kind\":\"load-end\",\"load\":\"$load\",\"loadavg\":\"$(cut -d' ' -f1-3 /proc/loadavg)\"}"
done
