#!/usr/bin/env bash
# The update as a user meets it, on an install made by `cmake --install` of
# the test build: the loopback feed offers the newer signed package of
# scripts/e2e-build; the preferences window opens with the offer; "Install
# now" downloads it with progress; "Install" restarts into it and the new
# process reports the new version. Then a tampered package: refused, and the
# running install is unchanged.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../test_build.bash"

feed_doc="$E2E_BUILD_DIR/update/feed.json"
[ -s "$feed_doc" ] || fail "no test package: run scripts/e2e-build"
next_version="$(jq -er .version "$feed_doc")"
package="$E2E_BUILD_DIR/update/$(basename "$(jq -er '.platforms["linux-x86_64"].url' "$feed_doc")")"
[ -f "$package" ] || fail "the package of $feed_doc is missing"

feed="$e2e_workdir/feed"
mkdir -p "$feed/updates/tarvio" "$feed/packages"
cp "$feed_doc" "$feed/updates/tarvio/latest.json"
cp "$package" "$feed/packages/"
python3 -m http.server "$E2E_FEED_PORT" --bind 127.0.0.1 --directory "$feed" >"$e2e_workdir/feed.log" 2>&1 &
feed_pid=$!
trap 'kill "$feed_pid" 2>/dev/null || true; e2e_cleanup' EXIT
wait_for 20 curl -sf "http://127.0.0.1:$E2E_FEED_PORT/updates/tarvio/latest.json" -o /dev/null || fail "the feed did not start"

install_copy() {
  rm -rf "$e2e_workdir/opt"
  cmake --install "$E2E_BUILD_DIR" --prefix "$e2e_workdir/opt/tarvio" >/dev/null || fail "cmake --install failed"
}
program="$e2e_workdir/opt/tarvio/tarvio_app"

# The offer: the page checks 10 s after the start and shows the window.
settings_window() { xdotool search --onlyvisible --pid "$1" --name '^Tarvio$' 2>/dev/null | head -n 1; }
press_in_dialog() {  # <pid> <tabs>: the modal dialog focuses its first button
  local window
  window="$(settings_window "$1")"
  [ -n "$window" ] || fail "no visible window of $1"
  xdotool windowactivate --sync "$window"
  for _ in $(seq 1 "$2"); do xdotool key --window "$window" Tab; done
  xdotool key --window "$window" Return
}

install_copy
old_sum="$(sha256sum <"$program")"
start_real_pages_app "$program"
wait_for 60 app_log_has "update offered.*$next_version" || fail "no offer of $next_version: $(cat "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* 2>/dev/null | grep -i -E "update|feed" | tail -n 8)"
wait_for 20 test -n "$(settings_window "$app_pid")" || fail "the offer did not show the preferences window"
press_in_dialog "$app_pid" 1   # Later, Install now
wait_for 60 app_log_has "update installed.*$next_version" || fail "the package was not installed"
grep -q "GET /packages/" "$e2e_workdir/feed.log" || fail "the package was not downloaded"
[ "$(sha256sum <"$program")" = "$old_sum" ] || fail "the running install changed before the restart"
press_in_dialog "$app_pid" 0   # Install
# exec keeps the process id: the new program runs under the same one.
wait_for 60 bash -c "grep -hq 'updater ready.*$next_version' '$e2e_workdir'/home/.local/share/com.tarvio.app/logs/app.log.*" ||
  fail "the restarted program does not report $next_version"
[ "$(sha256sum <"$program")" != "$old_sum" ] || fail "the install folder still holds the old program"
[ ! -e "$e2e_workdir/opt/.tarvio.update-new" ] || fail "the staged folder is left over"
test -S "$e2e_workdir/runtime/com.tarvio.app-siw.sock" || fail "the new program does not hold the single-instance socket"
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""

# A tampered package: one byte flipped in the middle, the signature unchanged.
install_copy
old_sum="$(sha256sum <"$program")"
served="$feed/packages/$(basename "$package")"
size=$(stat -c %s "$served")
printf '\xff' | dd of="$served" bs=1 seek=$((size / 2)) conv=notrunc status=none
rm -rf "$e2e_workdir/home/.local/share/com.tarvio.app/logs"
start_real_pages_app "$program"
wait_for 60 app_log_has "update offered.*$next_version" || fail "no offer of $next_version (tampered run)"
wait_for 20 test -n "$(settings_window "$app_pid")" || fail "the offer did not show the preferences window (tampered run)"
press_in_dialog "$app_pid" 1
wait_for 60 app_log_has "update install failed" || fail "the tampered package was not refused"
app_log_has "update installed" && fail "the tampered package was installed"
[ "$(sha256sum <"$program")" = "$old_sum" ] || fail "the tampered run changed the install"
[ ! -e "$e2e_workdir/opt/.tarvio.update-new" ] || fail "the tampered run left a staged folder"
echo "update_install: ok"
