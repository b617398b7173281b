#!/usr/bin/env bash
# The update as a user meets it, on an install made by `cmake --install` of
# the test build: the loopback feed offers the newer signed package of
# scripts/e2e-build; the preferences window opens with the offer; "Update
# now" downloads it with progress; "Install and Restart" restarts into it and
# the new process shows the new version. Then a tampered package: refused
# with the error view, and the running install is unchanged.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/test_build.bash"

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
window_shown() { [ -n "$(settings_window "$app_pid")" ]; }
# press_in_window <pid> <key>…: real key presses (XTEST) in the preferences
# window of <pid>; the page ignores keys sent to a window by name.
press_in_window() {
  local pid="$1" window
  shift
  window="$(settings_window "$pid")"
  [ -n "$window" ] || fail "no visible window of $pid"
  focus_window "$window" || fail "the settings window never took the focus"
  xdotool key --delay 150 "$@"
}
# What the page shows (its probes "update-view" and "about-view").
shown() {  # <probe> <jq condition on .detail>
  jq -e -s --arg name "$1" "any(.[]; .event == \"settings-view\" and .name == \$name and (.detail | $2))" \
    "$e2e_workdir/report.jsonl" >/dev/null 2>&1
}
logs="$e2e_workdir/home/.local/share/com.tarvio.app/logs"
update_lines() { cat "$logs"/app.log.* 2>/dev/null | grep -i -E "updat|feed" | tail -n 8; }

# start_with_offer: the installed program, up to its offer in the dialog.
start_with_offer() {
  rm -rf "$logs"
  : >"$e2e_workdir/report.jsonl"
  start_real_pages_app "$program"
  wait_for 60 app_log_has "update offered.*$next_version" || fail "no offer of $next_version: $(update_lines)"
  wait_for 20 shown update-view ".phase == \"offered\"" || fail "the offer shows no dialog"
  wait_for 20 window_shown || fail "the offer did not show the preferences window"
}

install_copy
old_sum="$(sha256sum <"$program")"
start_with_offer
press_in_window "$app_pid" Tab Return   # Later, Update now
wait_for 60 shown update-view '.phase == "ready" and .percent == 100' ||
  fail "the download did not end ready: $(update_lines)"
shown update-view '.phase == "downloading" and .percent > 0' || fail "the download showed no progress"
app_log_has "update installed.*$next_version" || fail "the package was not installed: $(update_lines)"
grep -q "GET /packages/" "$e2e_workdir/feed.log" || fail "the package was not downloaded"
[ "$(sha256sum <"$program")" = "$old_sum" ] || fail "the running install changed before the restart"
press_in_window "$app_pid" Tab Return   # Install and Restart
# exec keeps the process id: the new program runs under the same one.
wait_for 60 shown about-view ".version == \"v$next_version\"" ||
  fail "the restarted program does not show $next_version: $(update_lines)"
app_log_has "updater ready version=$next_version" || fail "the restarted program's updater is not $next_version"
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
start_with_offer
press_in_window "$app_pid" Tab Return
wait_for 60 shown update-view '.phase == "error"' || fail "the tampered package did not end in the error view: $(update_lines)"
app_log_has "update install failed" || fail "the refusal was not logged: $(update_lines)"
! app_log_has "update installed" || fail "the tampered package was installed"
[ "$(sha256sum <"$program")" = "$old_sum" ] || fail "the tampered run changed the install"
[ ! -e "$e2e_workdir/opt/.tarvio.update-new" ] || fail "the tampered run left a staged folder"
echo "update_install: ok"
