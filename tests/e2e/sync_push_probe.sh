#!/usr/bin/env bash
# E2E_SYNC_PUSH=1 with sync on: the probe's four bytes (0x89 "PNG") reach
# the WebDAV server as <remoteDir>/<date>/e2e-sync-probe.png.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/tray_helpers.bash"
source "$(dirname "${BASH_SOURCE[0]}")/sync_helpers.bash"

start_dav
write_sync_settings
printf '\x89PNG' >"$e2e_workdir/probe.bin"
start_app E2E_SYNC_PUSH=1 SYNC_MEMORY_PASSWORD="$DAV_PASSWORD"
probe_file() {
  local file
  for file in "$DAV_ROOT"/Shots/*/e2e-sync-probe.png; do
    [[ "$file" =~ /Shots/[0-9]{4}-[0-9]{2}-[0-9]{2}/e2e-sync-probe\.png$ ]] && cmp -s "$file" "$e2e_workdir/probe.bin" && return 0
  done
  return 1
}
wait_for 30 probe_file || fail "the probe file is not on the server: $(remote_files; ls -R "$DAV_ROOT")"
echo "sync_push_probe: ok"
