#!/usr/bin/env bash
# screen: 3840x2160x24
# Copies in a row on a 4K screen, as a user makes them: F1, a drag, Ctrl+C.
# Each time the clipboard holds a PNG of the selection's size within 10 s of
# Ctrl+C and the overlay is gone; a round that fails is reported with the
# program's log and the run goes on, so a rare loss shows among many rounds.
# COPY_ROUNDS sets how many (default 4; bench/copy_4k_rounds.sh runs 50).
# Prints each round's time from Ctrl+C to the PNG (measured, not asserted).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
rounds="${COPY_ROUNDS:-4}"
for tool in xsetroot:x11-xserver-utils xdotool:xdotool xclip:xclip xdpyinfo:x11-utils python3:python3; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} missing: install ${tool#*:}"
done
read -r W H < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
[ "$W" -ge 3840 ] && [ "$H" -ge 2160 ] || fail "the screen is ${W}x${H}; run in a 4K session (TARVIO_SCREEN=3840x2160x24)"

# A busy desktop: random two-colour noise over the whole screen makes a PNG of
# megabytes, large enough to go over the clipboard in pieces.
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

png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}'; }
clip_is() {
  xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip.png" 2>/dev/null &&
    [ -s "$e2e_workdir/clip.png" ] && [ "$(png_size "$e2e_workdir/clip.png")" = "$1" ]
}
log_tail() { tail -n 15 "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* 2>/dev/null | sed 's/^/    /'; }

lost=0
times=()
for round in $(seq 1 "$rounds"); do
  # A size of its own each round, so an older copy never passes for this one;
  # every few rounds the whole screen.
  if [ $((round % 5)) -eq 0 ]; then x=0 y=0 w=$W h=$H
  else x=$((100 + round * 13 % 400)) y=$((80 + round * 7 % 200)) w=$((2400 + round * 17 % 600)) h=$((1500 + round * 9 % 300)); fi
  revealed="$(count_of '"event":"overlay-revealed"')"
  readies="$(count_of '"event":"overlay-ready"')"
  told="$(count_of '"event":"snip-failure-told"')"
  ups="$(count_of '"name":"mouseup"')"
  xdotool mousemove $((W / 2)) $((H / 2))
  xdotool key F1
  # The drag starts once the page has drawn its panels, as a user sees them.
  if ! wait_for 60 more_than '"event":"overlay-revealed"' "$revealed" || ! wait_for 60 more_than '"event":"overlay-ready"' "$readies"; then
    echo "round $round: F1 showed no overlay"; log_tail; lost=$((lost + 1)); continue
  fi
  if [ "$w" -eq "$W" ]; then
    xdotool key ctrl+a
  else
    drag "$x" "$y" $((x + w)) $((y + h))
    wait_for 20 more_than '"name":"mouseup"' "$ups" || { echo "round $round: the overlay saw no release"; }
  fi
  start=$(date +%s%N)
  xdotool key ctrl+c
  if wait_for 10 clip_is "${w}x${h}"; then
    times+=($(( ($(date +%s%N) - start) / 1000000 )))
  else
    got="none"; [ -s "$e2e_workdir/clip.png" ] && got="$(png_size "$e2e_workdir/clip.png")"
    echo "round $round: no ${w}x${h} PNG on the clipboard within 10 s of Ctrl+C (it holds $got;" \
      "offered: $(timeout 5 xclip -selection clipboard -t TARGETS -o 2>&1 | paste -sd' ')," \
      "read again: $(timeout 10 xclip -selection clipboard -t image/png -o 2>&1 >"$e2e_workdir/again.png" |
        head -c 200; png_size "$e2e_workdir/again.png"))"
    log_tail
    lost=$((lost + 1))
  fi
  if more_than '"event":"snip-failure-told"' "$told"; then
    echo "round $round: the user was told: $(grep '"event":"snip-failure-told"' "$e2e_workdir/report.jsonl" | tail -n 1)"
  fi
  wait_for 10 overlay_gone || { echo "round $round: the overlay stayed after the copy"; xdotool key Escape; }
  sleep 0.5
done
echo "copy times (ms, Ctrl+C to PNG): ${times[*]}"
[ "$lost" -eq 0 ] || fail "$lost of $rounds copies lost"
echo "copy_4k_in_a_row: ok ($rounds rounds)"
