#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Memory and copy time of a long scrolling capture, made as a user makes it:
# a 1080p screen, a Chromium window filling it, a page of 20,000 rows, a
# selection 1,880 pixels wide, the wheel turned down 15,000 rows, Escape to
# stop. Prints the PSS of tarvio_app and of every process it started at the
# end of the capture (tools/session_pss: shared pages split among this
# session's processes only; the largest mappings of the program beside), and
# the time from the Escape that copies to the clipboard write (the log's
# "snip finish"), then the PSS after the copy.
#   scripts/xsession bash bench/scroll_long_capture.sh      (build first)
# Targets (quiet machine): PSS at the end of the capture ≤ 350 MiB, the copy
# ≤ 1 s.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tests/user/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../tests/user/scroll_lib.bash"
source "$(dirname "${BASH_SOURCE[0]}")/clean_start.sh"  # descendants, session_pss
rows="${SCROLL_ROWS:-15000}"

pss_report() {  # per process and in all, shared pages split among this session's processes only
  local list
  list="$(session_pss "$app_pid")"
  jq -r '.[] | "  \(.name) [\(.pid)]: PSS \(.pss / 1024 | round) MiB (anon \(.anon / 1024 | round))"' <<<"$list"
  jq -r '"  total PSS \(map(.pss) | add / 1024 | round) MiB in \(length) processes (load '"$(cut -d' ' -f1 /proc/loadavg)"')"' <<<"$list"
  echo "  largest mappings of tarvio_app (PSS KiB, the kernel's split):"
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
scroll_log() { grep -h 'scroll session\|scroll engine\|scroll start' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | tail -n "$1" | sed 's/^/  /'; }
wait_for 30 scroll_delivered || { scroll_log 8; fail "the capture was not delivered"; }
scroll_log 1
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
