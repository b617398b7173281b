#!/usr/bin/env bash
# One screen size of bench/snip_road.sh, inside scripts/xsession: Tarvio and
# the peer tool (`flameshot gui`) side by side in the same session, on a
# busy desktop picture, round by round in alternating order, quiet and then
# with one busy loop per core. Prints one JSON line per measurement:
#   {"who","load","kind","round",…}
# kind "start":  launch → tray icon docked (startMs), then the first snip
#                 after it (firstRevealMs)
# kind "snip":   F1 / `flameshot gui` → the frozen screen up (revealMs; for
#                 Tarvio the window's dimmed backdrop, and also → its page's
#                 own first frame on the screen, pageMs: the shortcut panel
#                 seen in the screen's pixels), a
#                 3 s drag at 100 pointer moves a second (dragFps, the screen
#                 updates the X server reports), select all and copy → a new
#                 clipboard owner (copyMs) and the picture's size (clip)
# kind "memory": PSS of the program and every process it started, 15 s
#                 after the first snip and after the last (snips, pssKiB,
#                 and per process in processes), each shared page split only
#                 among the processes of this session (tools/session_pss)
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
for program in "$probe" "$app" "$build/tools/session_pss/session_pss"; do
  [ -x "$program" ] || { echo "snip_road: build first ($program)" >&2; exit 1; }
done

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

# Only a window across (nearly) the whole screen is an overlay: the peer's
# docked tray icon carries the same class.
tarvio_overlay_up() { wide_window_up "$W" --name '^overlay$'; }
peer_overlay_up() { wide_window_up "$W" --class '^flameshot$'; }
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

memory_line() {  # memory_line WHO LOAD SNIPS PID: the program's processes, split among the session's
  session_pss "$4" | jq -c --arg who "$1" --arg load "$2" --argjson snips "$3" \
    '{who: $who, load: $load, kind: "memory", snips: $snips, pssKiB: (map(.pss) | add), processes: .}'
}

# Where a Tarvio reveal's time went, from the program's log (lines after
# line FROM of its newest log file), in ms after the hotkey's dispatch: the
# capture landed, the back end handed the frozen screen over the bridge, the
# page held the answer and then the picture (the ready report's time
# less its paintMs and decodeMs), the ready report, the reveal; and, off
# that road, when the frozen screen's PNG was coded.
#   tarvio_steps WORK FROM
log_of() { ls "$1"/home/.local/share/*/logs/app.log.* 2>/dev/null | tail -1; }
log_lines() { local log; log="$(log_of "$1")"; if [ -n "$log" ]; then wc -l <"$log"; else echo 0; fi; }
tarvio_steps() {
  local log
  log="$(log_of "$1")"
  [ -n "$log" ] || { echo '{}'; return; }
  tail -n +"$(($2 + 1))" "$log" | awk '
    function ms(t, a) { split(t, a, ":"); return (a[1] * 3600 + a[2] * 60 + a[3]) * 1000 }
    function field(name, i, kv) { for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == name) return kv[2] } return "" }
    function out(v) { return v == "" ? "null" : sprintf("%.0f", v) }
    /overlay windows created/ && start == "" { start = ms($2) - field("dispatchToWindowsMs") }
    /snip: capture landed/ && capture == "" { capture = field("dispatchToCaptureMs") }
    /frozen screen handed over/ && handed == "" && start != "" { handed = ms($2) - start }
    /snip overlay ready/ && ready == "" && start != "" {
      ready = ms($2) - start; picture = ready - field("paintMs"); reply = picture - field("decodeMs") }
    /overlay revealed/ && revealed == "" { revealed = field("dispatchToRevealMs") }
    /frozen png coded/ && coded == "" && start != "" { coded = ms($2) - start }
    END { printf "{\"captureMs\":%s,\"handOverMs\":%s,\"pageReplyMs\":%s,\"pagePictureMs\":%s,\"readyMs\":%s,\"revealedMs\":%s,\"pngCodedMs\":%s}\n",
          out(capture), out(handed), out(reply), out(picture), out(ready), out(revealed), out(coded) }'
}

# One snip of either program: reveal, drag, select all, copy, clipboard size.
snip_tarvio() {
  local from
  from="$(log_lines "$tarvio_work")"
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
  tarvio_steps "$tarvio_work" "$from" >"$work/steps.json"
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
  echo '{}' >"$work/steps.json"
}
clip_size() {
  if xclip -selection clipboard -t image/png -o >"$work/clip.png" 2>/dev/null; then
    od -An -tu1 -j16 -N8 "$work/clip.png" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}'
  fi
}
snip_line() {  # snip_line WHO LOAD ROUND
  jq -nc --arg who "$1" --arg load "$2" --argjson round "$3" --arg clip "$(clip_size)" \
    --slurpfile reveal "$work/reveal.json" --slurpfile drag "$work/drag.json" --slurpfile copy "$work/copy.json" \
    --slurpfile steps "$work/steps.json" \
    '$steps[0] + {who: $who, load: $load, kind: "snip", round: $round,
      revealMs: (($reveal[0].paintedMs // -1) | if . < 0 then null else . end),
      pageMs: (($reveal[0].panelMs // -1) | if . < 0 then null else . end),
      blackFrames: ($reveal[0].blackFrames // 0),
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
  tarvio_work="$work/tarvio-snips-$load"
  start_clean_app "$app" "$tarvio_work" ${SNIP_ROAD_ENV:-}
  start_peer
  wait_until 60 grep -q '"event":"ready"' "$tarvio_work/report.jsonl" ||
    { echo "snip_road: Tarvio never got ready" >&2; exit 1; }
  wait_until 60 grep -q '"name":"about-view"' "$tarvio_work/report.jsonl" || true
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
    if [ "$round" -eq 1 ] && [ "$rounds" -gt 1 ]; then
      sleep 15
      memory_line tarvio "$load" 1 "$pid"
      memory_line peer "$load" 1 "$peer_pid"
    fi
  done
  sleep 15
  memory_line tarvio "$load" "$rounds" "$pid"
  memory_line peer "$load" "$rounds" "$peer_pid"
  stop_clean_app
  stop_peer
  stop_busy
  echo "{\"kind\":\"load-end\",\"load\":\"$load\",\"loadavg\":\"$(cut -d' ' -f1-3 /proc/loadavg)\"}"
done
