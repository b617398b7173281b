#!/usr/bin/env bash
# Captures reach a real WebDAV server (lighttpd, Basic auth): snips made with
# real X input (F1, drag, Enter) over the real overlay, sync on in the
# settings file. A copy is on the server within 5 s, byte for byte the
# clipboard PNG, and sync_history says "success"; with the server down two
# snips wait and arrive once it is back; a capture queued just before the
# program is killed arrives after the restart.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/tray_helpers.bash"
source "$(dirname "${BASH_SOURCE[0]}")/sync_helpers.bash"

xsetroot -mod 7 5 -fg '#d03010' -bg '#1040c0'
start_dav
write_sync_settings
sync_pages
start_sync_app() {
  start_app "${SYNC_APP_ENV[@]}" TARVIO_PAGES_DIR="$e2e_workdir/pages" E2E_TEST_PAGES=/sync-check/index.html \
    SYNC_MEMORY_PASSWORD="$DAV_PASSWORD" SYNC_DATA_DIR="$e2e_workdir/sync"
  wait_for 60 report_has '"event":"ready"' || fail "no ready event"
  wait_for 30 report_has '"name":"sync-check-ready"' || fail "the watching page did not start"
}
start_sync_app

# 1. Server up: the copy arrives within 5 s and the history says so.
snip_by_hand 1
arrived_1() { has_remote_copy 1 >/dev/null; }
wait_for 5 arrived_1 || fail "the first snip is not on the server after 5 s: $(remote_files)"
first="$(has_remote_copy 1)"
wait_for 10 history_says "$first" success || fail "sync_history does not list $first as success"

# 2. Server down: two snips wait in the outbox; back up, both arrive.
dav_do stop
snip_by_hand 2
snip_by_hand 3
two_waiting() { [ "$(jq length "$e2e_workdir/sync/outbox/index.json" 2>/dev/null || echo 0)" -eq 2 ]; }
wait_for 10 two_waiting || fail "the outbox does not hold the two snips"
dav_do start
sync_now
both_arrived() { has_remote_copy 2 >/dev/null && has_remote_copy 3 >/dev/null; }
wait_for 20 both_arrived || fail "the snips made while the server was down did not arrive: $(remote_files)"
wait_for 10 history_says "$(has_remote_copy 3)" success || fail "sync_history misses the third snip"

# 3. Killed between enqueue and upload: the outbox keeps the capture and the
# next start uploads it.
dav_do stop
snip_by_hand 4
one_waiting() { [ "$(jq length "$e2e_workdir/sync/outbox/index.json" 2>/dev/null || echo 0)" -eq 1 ]; }
wait_for 10 one_waiting || fail "the outbox does not hold the fourth snip"
kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
dav_do start
has_remote_copy 4 >/dev/null && fail "the fourth snip arrived although the server was down"
mv "$e2e_workdir/report.jsonl" "$e2e_workdir/report-before-kill.jsonl"
start_sync_app
sync_now
arrived_4() { has_remote_copy 4 >/dev/null; }
wait_for 20 arrived_4 || fail "the capture queued before the kill did not arrive: $(remote_files)"
[ "$(remote_files | wc -l)" -eq 4 ] || fail "expected 4 files on the server: $(remote_files)"
echo "sync_snip_upload: ok"
