#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Memory and copy time of a long scrolling capture, made as a user makes it:
# a 1080p screen, a Chromium window filling it, a page of 22,400 rows, a
# selection 1,880 pixels wide, the wheel turned down 15,000 rows, the
# capture's own stop at the page's rest (or Escape). Prints the PSS of
# tarvio_app and of every process it started at the
# end of the capture (tools/session_pss: shared pages split among this
# session's processes only; the largest mappings of the program beside), and
# the time from the Escape that copies to the clipboard write (the log's
# "snip finish"), then the PSS after the copy.
#   scripts/xsession bash bench/scroll_long_capture.sh      (build first)
# Targets (quiet machine): PSS at the end of the capture ≤ 350 MiB, the copy
# ≤ 1 s. SCROLL_BUSY_LOOPS=2 runs it with two busy loops per core. The copied
# picture is compared with the page rendered whole (rows lost, doubled, not
# of the page), and the log tells whether the capture ever lost its place.
source "$(dirname "${BASH_SOURCE[0]}")/../tests/user/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../tests/user/scroll_lib.bash"
source "$(dirname "${BASH_SOURCE[0]}")/clean_start.sh"  # descendants, session_pss
# Every step below says how it failed, instead of the shell ending quietly.
set +e +o pipefail
rows="${SCROLL_ROWS:-15000}"
busy_loops="${SCROLL_BUSY_LOOPS:-0}"

pss_report() {  # per process and in all, shared pages split among this session's processes only
  local list
  list="$(session_pss "$app_pid")"
  jq -r '.[] | "  \(.name) [\(.pid)]: PSS \(.pss / 1024 | round) MiB (anon \(.anon / 1024 | round))"' <<<"$list"
  jq -r '"  total PSS \(map(.pss) | add / 1024 | round) MiB in \(length) processes (load '"$(cut -d' ' -f1 /proc/loadavg)"')"' <<<"$list"
  echo "  largest mappings of tarvio_app (PSS KiB, the kernel's split):"
  awk '/^[0-9a-f]+-[0-9a-f]+ / {name = ($6 == "" ? "[anon]" : $6)} /^Pss:/ {pss[name] += $2}
       END {for (n in pss) print pss[n], n}' "/proc/$app_pid/smaps" 2>/dev/null | sort -rn | head -5 | sed 's/^/    /'
}

# On a loaded machine the server may see a key held past its repeat delay
# between xdotool's press and release: a repeated Escape would copy at once.
xset r off || fail "xset is missing: install the Debian package x11-xserver-utils"
scroll_make_page long
for _ in $(seq 1 "$busy_loops"); do busy_cores; done
start_app_as_user
wait_for 90 report_has '"event":"ready"' || fail "no ready event"
SCROLL_WINDOW_SIZE=1920,1080 scroll_open_page
# 440 rows high, so that the HUD finds room below the selection: over it,
# the HUD is hidden around every frame and Escape has nothing to press on.
scroll_start_capture 20 40 1880 440
# Chromium scrolls this window by 120 rows a click.
scroll_wheel $(((rows - 440) / 120))
scroll_log() { grep -h 'scroll session\|scroll engine\|scroll start' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | tail -n "$1" | sed 's/^/  /'; }
# Once the page rests the capture delivers itself; Escape stops one that
# does not (an Escape after delivery would copy at once).
if ! wait_for 15 scroll_delivered; then
  scroll_stop_once || { scroll_log 8; fail "the capture was not delivered"; }
fi
scroll_log 3
sleep 2
echo "at the end of the capture:"
pss_report
grep -h 'snip finish\|watchdog\|scroll copy\|scroll result' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | sed 's/^/  /'
hud="$(xdotool search --onlyvisible --name '^scroll-hud$' | head -n 1)"
[ -n "$hud" ] || fail "no HUD to press Escape on"
xdotool windowactivate --sync "$hud" || true
sleep 0.3
start_ms=$(date +%s%3N)
xdotool key Escape
wait_for 30 app_log_has '"kind":"copy"\|snip finish kind=copy' || fail "the copy never finished"
line="$(grep -h 'snip finish' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | tail -n 1)"
finish_ms=$(date -d "$(cut -c1-23 <<<"$line")" +%s%3N)
echo "copy: $((finish_ms - start_ms)) ms from Escape to the clipboard write (target 1000)"
sleep 3
echo "after the copy:"
pss_report
log_files=("$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.*)
height="$(grep -h 'delivered' "${log_files[@]}" | tail -n 1 | sed -n 's/.*height=\([0-9]*\).*/\1/p')"
lost_place="$(cat "${log_files[@]}" | grep -c 'nothing on the screen matches' || true)"
echo "capture: $height rows delivered, lost its place $lost_place times (busy loops per core: $busy_loops, load $(cut -d' ' -f1 /proc/loadavg))"
xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip.png" 2>/dev/null || fail "the clipboard holds no picture"
node "$scroll_here/scroll_compare.mjs" "$e2e_workdir/clip.png" "$e2e_workdir/truth.png" 20 40 1880 "$height" "$page_masks" ||
  echo "the copied picture is not the page's strip"
