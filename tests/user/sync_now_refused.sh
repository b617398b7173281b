#!/usr/bin/env bash
# "Sync now" against a server that refuses, as a user meets it: the tests'
# lighttpd WebDAV server, a real gnome-keyring, sync filled in by hand in the
# preferences window with a mistyped app password, one capture made by hand
# (F1, a small drag, Enter), then "Sync now" clicked.
#  1. A wrong password (401): the page names the refusal and what to check,
#     in red, with no "Synced" success, no "Last sync" as if all went well
#     and no promise that the upload will send by itself.
#  2. The right password, the server's disk full (507): the page says the
#     server is full, again as a failure.
# The full disk is a small tmpfs over the server's folder: mounting needs
# root (CI runs as root); without it the test fails.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
source "$E2E_ROOT/tests/e2e/sync_helpers.bash"
source "$E2E_ROOT/tests/e2e/prefs_helpers.bash"

# sync_shows <jq condition on the section's view>; last_sync_view.
sync_shows() {
  jq -e -s "any(.[]; .event == \"settings-view\" and .name == \"sync-view\" and (.detail | $1))" \
    "$e2e_workdir/report.jsonl" >/dev/null 2>&1
}
last_sync_view() { jq -c -s 'map(select(.name == "sync-view")) | last | .detail' "$e2e_workdir/report.jsonl"; }
# mark_views, then views_since: the section's views shown after the mark.
views_before=0
mark_views() { views_before="$(jq -s 'map(select(.name == "sync-view")) | length' "$e2e_workdir/report.jsonl")"; }
views_since() { jq -c -s --argjson n "$views_before" 'map(select(.name == "sync-view")) | .[$n:] | .[].detail' "$e2e_workdir/report.jsonl"; }
shown_since_mark() { views_since | jq -e -s "any(.[]; $1)" >/dev/null; }

# sync_now_says <text>: clicks "Sync now" and waits until the page's message
# line shows the text; then the result must be the only thing it showed, in
# red, and the status lines are read once the page has refreshed them.
export expected=""
sync_now_says() {
  expected="$1"
  mark_views
  click_in_prefs "${SYNC_NOW_BUTTON[@]}"
  said() { shown_since_mark '.message | contains($ENV.expected)'; }
  wait_for 60 said || fail "Sync now did not say \"$expected\"; the page shows $(last_sync_view)"
  local shown
  shown="$(views_since | jq -c -s 'map(select(.message != "")) | map({message, messageKind})')"
  jq -e 'all(.[]; .messageKind == "err") and all(.[]; .message | test("Synced [0-9]+ screenshot") | not)' \
    <<<"$shown" >/dev/null || fail "Sync now showed $shown"
  refreshed() { last_sync_view | jq -e '.status | test("Last sync failed: ")' >/dev/null; }
  wait_for 20 refreshed || fail "the status line reads as if the sync went well: $(last_sync_view)"
}

keyring_pid=""
full=""
unmount_full() { [ -n "$full" ] && { umount "$full" 2>/dev/null || umount -l "$full" 2>/dev/null || true; }; }
trap 'unmount_full; [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null; e2e_cleanup' EXIT
start_keyring
# A plain desktop: the capture is a few kilobytes.
xsetroot -solid '#2060a0'
start_dav
start_prefs_app TARVIO_PAGES_DIR=
open_section "${NAV_SYNC[@]}"

# Sync on, the server and the account typed in, a mistyped app password
# stored with Enter.
fill_sync_group "not-the-app-password"
xdotool key Return
wait_for 60 sync_shows '.message == "Password saved" and .passwordHint == "Saved"' ||
  fail "the password was not stored: $(last_sync_view)"
wait_for 20 config_says ".sync.username == \"$DAV_USER\" and .sync.serverUrl == \"http://127.0.0.1:$DAV_PORT/\"" ||
  fail "the server and account were not saved: $(jq -c .sync "$CONFIG_FILE")"

# One capture by hand: F1, a small drag over the overlay, Enter.
snip_by_hotkey
drag 100 100 160 140
wait_for 10 report_has '"name":"mouseup"' || fail "the overlay saw no release"
xdotool key Return
wait_for 10 overlay_gone || fail "the overlay stayed after Enter"
refused() { app_log_has 'sync: .*authentication failed'; }
wait_for 30 refused || fail "the upload never reached the server"

# 1. A wrong password.
sync_now_says "Not synced: Authentication failed — check account and app password"
view="$(last_sync_view)"
jq -e '.failedPending == "1 upload(s) not sent: Authentication failed — check account and app password"' \
  <<<"$view" >/dev/null || fail "the waiting upload reads $view"
[ -z "$(remote_files)" ] || fail "a refused upload reached the server: $(remote_files)"

# 2. The right password, and the server's disk full.
full="$DAV_ROOT"
mount -t tmpfs -o size=1m,mode=0755 tarvio-dav-full "$full" ||
  { full=""; fail "cannot mount a small tmpfs over the server's folder (needs root, as CI runs)"; }
head -c 2M /dev/zero >"$full/other-files" 2>/dev/null || true
mark_views
click_in_prefs "${PASSWORD_FIELD[@]}"
xdotool type "$DAV_PASSWORD"
xdotool key Return
stored_again() { shown_since_mark '.message == "Password saved"'; }
wait_for 60 stored_again || fail "the right password was not stored: $(last_sync_view)"
# The upload is either still waiting for a retry or, after its fifth try,
# counted as failed: the page names the full server either way.
sync_now_says "The server is full — free up space on it (HTTP 507)"
[ -z "$(remote_files)" ] || fail "an upload to a full disk left $(remote_files)"
echo "sync_now_refused: ok"
