#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Memory and copy time of a long scrolling capture, made as a user makes it:
# a 1080p screen, a Chromium window filling it, a page of 20,000 rows, a
# selection 1,880 pixels wide, the wheel turned down 15,000 rows, Escape to
# stop. Prints the PSS of tarvio_app and of every process it started at the
# end of the capture (the largest mappings of the program itself beside), and
# the time from the Escape that copies to the clipboard write (the log's
# "snip finish"), then the PSS after the copy.
#   scripts/xsession bash bench/scroll_long_capture.sh      (build first)
# Targets (quiet machine): PSS at the end of the capture ≤ 350 MiB, the copy
# ≤ 1 s.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tests/user/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../tests/user/scroll_lib.bash"
rows="${SCROLL_ROWS:-15000}"

descendants() {
  local p
  echo "$1"
  for p in $(pgrep -P "$1"); do descendants "$p"; done
}
pss_report() {  # prints "name pid PSS-MiB" per process and the total
  local p total=0 kib name
  for p in $(descendants "$app_pid"); do
    [ -r "/proc/$p/smaps_rollup" ] || continue
    kib="$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)"
    name="$(cat "/proc/$p/comm" 2>/dev/null || echo '?')"
    printf '  %-24s %7d %6d MiB\n' "$name" "$p" $((kib / 1024))
    total=$((total + kib))
  done
  echo "  total PSS $((total / 1024)) MiB"
  echo "  largest mappings of tarvio_app (PSS KiB):"
  awk '/^[0-9a-f]+-[0-9a-f]+ / {name = ($6 == "" ? "[anon]" : $6)} /^Pss:/ {pss[name] += $2}
       END {for (n in pss) print pss[n], n}' "/proc/$app_pid/smaps" 2>/dev/null | sort -rn | head -5 | sed 's/^/    /'
}

scroll_make_page long
start_app_as_user
wait_for 90 report_has '"event":"ready"' || fail "no ready event"
SCROLL_WINDOW_SIZE=1920,1080 scroll_open_page
scroll_start_capture 20 40 1880 $((viewport_height - 60))
scroll_wheel $(((rows - viewport_height + 60) / 100))
sleep 2
scroll_escape_once
wait_for 30 app_log_has 'scroll session: manual stop delivered' || fail "the capture was not delivered"
grep -h 'manual stop delivered' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | tail -n 1 | sed 's/^/  /'
sleep 2
echo "at the end of the capture:"
pss_report
start_ms=$(date +%s%3N)
scroll_escape_once
wait_for 30 app_log_has '"kind":"copy"\|snip finish kind=copy' || fail "the copy never finished"
line="$(grep -h 'snip finish' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | tail -n 1)"
finish_ms=$(date -d "$(cut -c1-23 <<<"$line")" +%s%3N)
echo "copy: $((finish_ms - start_ms)) ms from Escape to the clipboard write (target 1000)"
sleep 3
echo "after the copy:"
pss_report
