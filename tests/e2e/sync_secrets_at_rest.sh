#!/usr/bin/env bash
# Secrets at rest, with a real gnome-keyring on the session bus (it holds the
# snapshot's key): the watching page stores the WebDAV password and a sign-in
# snapshot, tests the connection, and a snip made by hand is uploaded. Test
# mode keeps passwords in memory stores seeded with the password (each user
# of the store has its own); prefs_sync_real.sh follows a typed password into
# the keyring. Then no file the program wrote (settings, outbox, history,
# snapshot, logs, its output) holds the password or a token in clear, and
# the snapshot is 0600 in a 0700 folder.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/tray_helpers.bash"
source "$(dirname "${BASH_SOURCE[0]}")/sync_helpers.bash"
keyring_pid=""
trap '[ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null; e2e_cleanup' EXIT
start_keyring

xsetroot -mod 7 5 -fg '#d03010' -bg '#1040c0'
start_dav
write_sync_settings
sync_pages
# The watching page is the settings window here: it stores the secrets.
cp "$E2E_PAGES/sync-check/index.html" "$E2E_PAGES/sync-check/check.js" "$e2e_workdir/pages/settings/"
# Test mode serves the watching pages.
start_app "${SYNC_APP_ENV[@]}" SYNC_MEMORY_PASSWORD="$DAV_PASSWORD" TARVIO_PAGES_DIR="$e2e_workdir/pages" \
  SYNC_DATA_DIR="$e2e_workdir/home/.config/tarvio_app/sync"
wait_for 60 report_has '"name":"secrets-stored"' || fail "the settings page stored nothing"
stored="$(grep '"name":"secrets-stored"' "$e2e_workdir/report.jsonl")"
for check in '.detail.password.ok' '.detail.written.ok' '.detail.roundTrip' \
  '.detail.connection == {"ok": true, "value": null}'; do
  jq -e "$check" <<<"$stored" >/dev/null || fail "expected $check in $stored"
done

snip_by_hand 1
arrived() { has_remote_copy 1 >/dev/null; }
wait_for 10 arrived || fail "the snip was not uploaded: $(remote_files)"
wait_for 10 history_says "$(has_remote_copy 1)" success || fail "sync_history does not list the upload"

snapshot="$e2e_workdir/home/.config/tarvio_app/account-snapshot.json"
[ -f "$snapshot" ] || fail "no snapshot at $snapshot"
[ "$(stat -c %a "$snapshot")" = 600 ] || fail "snapshot mode is $(stat -c %a "$snapshot")"
[ "$(stat -c %a "$(dirname "$snapshot")")" = 700 ] || fail "snapshot folder mode is $(stat -c %a "$(dirname "$snapshot")")"
[ "$(head -c 4 "$snapshot")" = TVSD ] || fail "the snapshot is not sealed"
[ -s "$e2e_workdir/home/.config/tarvio_app/sync/sync-history.json" ] || fail "no sync history on disk"
ls "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* >/dev/null 2>&1 || fail "no log file"

# Every file the program wrote: its home (settings, outbox, history,
# snapshot, logs), its runtime folder and its output.
for secret in "$DAV_PASSWORD" "${SNAPSHOT_SECRETS[@]}"; do
  found="$(grep -r -l -a -F -- "$secret" "$e2e_workdir/home" "$e2e_workdir/runtime" "$e2e_workdir/app.log" || true)"
  [ -z "$found" ] || fail "$secret in clear in: $found"
done
echo "sync_secrets_at_rest: ok ($(find "$e2e_workdir/home" -type f | wc -l) files scanned)"
