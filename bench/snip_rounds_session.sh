#!/usr/bin/env bash
# One screen of bench/snip_rounds.sh, inside scripts/xsession: snips in a row
# as a user makes them, on a noisy desktop picture (random two-colour noise
# over the whole screen: a PNG of megabytes). Each round: F1, a drag (every
# fifth round Ctrl+A, the whole screen), Ctrl+C; the round counts as copied
# when the clipboard holds a PNG of the selection's size within 60 s of
# Ctrl+C (copyMs: how long it took). A lost round is printed with what the clipboard offered and the
# program's log, and the rounds go on. The last line:
#   {"screen":"WxH","rounds":N,"copied":N,"toldFailures":N,"watchdogCloses":N,"copyMs":[…]}
#   bench/snip_rounds_session.sh ROUNDS
# Lines for a user: F1 is pressed once the last overlay has gone; the drag
# starts once the overlay is shown, whether or not its page has painted.
source "$(dirname "${BASH_SOURCE[0]}")/../tests/user/lib.sh"
rounds="$1"
for tool in xsetroot:x11-xserver-utils xdotool:xdotool xclip:xclip xdpyinfo:x11-utils python3:python3; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} missing: install ${tool#*:}"
done
read -r W H < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')

python3 - "$e2e_workdir/noise.xbm" "$W" "$H" <<'PY'
import os, sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = os.urandom((w + 7) // 8 * h)
with open(path, "w") as f:
    f.write(f"#define noise_width {w}\n#define noise_height {h}\nstatic unsigned char noise_bits[] = {{\n")
    f.write(",".join(f"0x{b:02x}" for b in data))
    f.write("};\n")
PY
xsetroot -bitmap "$e2e_workdir/noise.xbm" -fg '#d03010' -bg '#1040c0'

start_app_as_user
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
# The settings window opens at start outside test mode; the snips start once
# its page has loaded.
wait_for 90 report_has '"name":"about-view"' || fail "the settings page did not load"

log_tail() {
  tail -n 15 "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* 2>/dev/null | sed 's/^/    /'
  # What the page heard last, and who holds the keyboard: a lost round is
  # input that never reached the page or a page that did nothing with it.
  tail -n 8 "$e2e_workdir/report.jsonl" 2>/dev/null | cut -c1-200 | sed 's/^/    report: /'
  echo "    focus: $(xdotool getwindowfocus getwindowname 2>&1 | head -n 1)"
}

copied=0
times=()
for round in $(seq 1 "$rounds"); do
  # A size of its own each round, so an older copy never passes for this one.
  if [ $((round % 5)) -eq 0 ]; then x=0 y=0 w=$W h=$H
  else
    x=$((W / 20 + round * 13 % (W / 10))) y=$((H / 20 + round * 7 % (H / 10)))
    w=$((W * 5 / 8 + round * 17 % (W / 6))) h=$((H * 5 / 8 + round * 9 % (H / 8)))
  fi
  revealed="$(count_of '"event":"overlay-revealed"')"
  xdotool mousemove $((W / 2)) $((H / 2))
  xdotool key F1
  if ! wait_for 60 more_than '"event":"overlay-revealed"' "$revealed"; then
    echo "round $round: F1 showed no overlay"; log_tail; continue
  fi
  if [ "$w" -eq "$W" ]; then
    xdotool key ctrl+a
  else
    drag "$x" "$y" $((x + w)) $((y + h))
  fi
  start=$(date +%s%N)
  xdotool key ctrl+c
  if wait_for 60 clip_is "${w}x${h}"; then
    times+=($(( ($(date +%s%N) - start) / 1000000 )))
    copied=$((copied + 1))
  else
    got="none"; [ -s "$e2e_workdir/clip.png" ] && got="$(png_size "$e2e_workdir/clip.png")"
    echo "round $round: no ${w}x${h} PNG on the clipboard within 60 s of Ctrl+C (it holds $got;" \
      "offered: $(timeout 5 xclip -selection clipboard -t TARGETS -o 2>&1 | paste -sd' '))"
    log_tail
  fi
  wait_for 30 overlay_gone || { echo "round $round: the overlay stayed after the copy"; xdotool key Escape; }
  sleep 0.5
done
told="$(count_of '"event":"snip-failure-told"')"
closed="$(count_of '"event":"watchdog-force-finish"')"
printf '{"screen":"%sx%s","rounds":%s,"copied":%s,"toldFailures":%s,"watchdogCloses":%s,"copyMs":[%s]}\n' \
  "$W" "$H" "$rounds" "$copied" "$told" "$closed" "$(IFS=,; echo "${times[*]}")"
