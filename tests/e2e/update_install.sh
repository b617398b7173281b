#!/usr/bin/env bash
# The update as a user meets it, on an install made by `cmake --install` of
# the test build: the loopback feed offers the newer signed package of
# scripts/e2e-build; the preferences window opens with the offer; "Update
# now" downloads it with progress; "Install and Restart" restarts into it and
# the new process shows the new version. Then packages refused for what they
# are, each with its own text and no Retry, the running install byte for byte
# as it was: a tampered one (not signed by us), and validly signed ones that
# are not the version the feed offers (signed as the running version, as an
# older one, or holding a build of another version).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/test_build.bash"

feed_doc="$E2E_BUILD_DIR/update/feed.json"
[ -s "$feed_doc" ] || fail "no test package: run scripts/e2e-build"
next_version="$(jq -er .version "$feed_doc")"
package="$E2E_BUILD_DIR/update/$(basename "$(jq -er '.platforms["linux-x86_64"].url' "$feed_doc")")"
[ -f "$package" ] || fail "the package of $feed_doc is missing"

# The feed: a loopback server on a port the system chose free, named to the
# test build in E2E_UPDATE_FEED_PORT; the feed document names the package on it.
feed="$e2e_workdir/feed"
mkdir -p "$feed/updates/tarvio" "$feed/packages"
cp "$package" "$feed/packages/"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$feed" >"$e2e_workdir/feed.log" 2>&1 &
feed_pid=$!
trap 'kill "$feed_pid" 2>/dev/null || true; e2e_cleanup' EXIT
feed_port_known() { grep -q -m 1 '^Serving HTTP on 127.0.0.1 port [0-9]' "$e2e_workdir/feed.log"; }
wait_for 20 feed_port_known || fail "the feed did not start: $(cat "$e2e_workdir/feed.log")"
feed_port="$(sed -n -E '1,/^Serving/s/^Serving HTTP on 127\.0\.0\.1 port ([0-9]+) .*/\1/p' "$e2e_workdir/feed.log")"
served_feed_doc="$e2e_workdir/feed.json"
jq --arg url "http://127.0.0.1:$feed_port/packages/$(basename "$package")" \
  '.platforms["linux-x86_64"].url = $url' "$feed_doc" >"$served_feed_doc"
cp "$served_feed_doc" "$feed/updates/tarvio/latest.json"
wait_for 20 curl -sf "http://127.0.0.1:$feed_port/updates/tarvio/latest.json" -o /dev/null || fail "the feed does not answer"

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
  start_real_pages_app "$program" E2E_UPDATE_FEED_PORT="$feed_port"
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
wait_for 10 app_log_has "update installed.*$next_version" || fail "the package was not installed: $(update_lines)"
feed_served_package() { grep -q "GET /packages/" "$e2e_workdir/feed.log"; }
wait_for 10 feed_served_package || fail "the package was not downloaded from this test's feed"
[ "$(sha256sum <"$program")" = "$old_sum" ] || fail "the running install changed before the restart"
press_in_window "$app_pid" Tab Return   # Install and Restart
# exec keeps the process id: the new program runs under the same one.
wait_for 60 shown about-view ".version == \"v$next_version\"" ||
  fail "the restarted program does not show $next_version: $(update_lines)"
wait_for 10 app_log_has "updater ready version=$next_version" || fail "the restarted program's updater is not $next_version"
[ "$(sha256sum <"$program")" != "$old_sum" ] || fail "the install folder still holds the old program"
[ ! -e "$e2e_workdir/opt/.tarvio.update-new" ] || fail "the staged folder is left over"
test -S "$e2e_workdir/runtime/com.tarvio.app-siw.sock" || fail "the new program does not hold the single-instance socket"
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""

# The install folder as it stands: every path, type, mode, link target and
# file's contents.
tree_state() {
  (cd "$e2e_workdir/opt" && find . -printf '%p %y %m %l\n' | sort &&
    find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

# refused_with <text>: "Update now" on the offer ends in the refused view
# with <text> and Close alone; the install folder is as it was.
refused_with() {
  local text="$1" before
  install_copy
  before="$(tree_state)"
  start_with_offer
  press_in_window "$app_pid" Tab Return
  wait_for 60 shown update-view '.phase == "refused"' || fail "not refused with '$text': $(update_lines)"
  shown update-view ".phase == \"refused\" and .status == \"$text\" and .actions == [\"Close\"]" ||
    fail "the refusal does not read '$text' with Close alone: $(grep update-view "$e2e_workdir/report.jsonl" | tail -n 1)"
  ! app_log_has "update installed" || fail "a refused package was installed"
  [ "$(tree_state)" = "$before" ] || fail "a refused package changed the install folder"
  [ ! -e "$e2e_workdir/opt/.tarvio.update-new" ] || fail "a refused package left a staged folder"
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}
not_ours="This update was not signed by us. It was not installed."
other_version="This update names a different version than the one offered. It was not installed."

# A tampered package: one byte flipped in the middle, the signature unchanged.
served="$feed/packages/$(basename "$package")"
middle=$(($(stat -c %s "$served") / 2))
byte=$(od -An -tu1 -j "$middle" -N1 "$served" | tr -d ' ')
printf "\\$(printf '%03o' $((byte ^ 0xff)))" | dd of="$served" bs=1 seek="$middle" conv=notrunc status=none
cmp -s "$served" "$package" && fail "the served package is still the signed one"
refused_with "$not_ours"

# publish_signed_as <comment> <install folder>: that folder packed and signed
# with the test key and <comment>, served under the feed's newer version.
publish_signed_as() {
  local comment="$1" folder="$2"
  tar --sort=name --owner=0 --group=0 --numeric-owner -C "$folder" -czf "$served" .
  rm -f "$served.minisig"
  minisign -S -s "$E2E_BUILD_DIR/keys/test.key" -m "$served" -x "$served.minisig" -t "$comment" >/dev/null
  jq --arg sig "$(base64 -w0 "$served.minisig")" '.platforms["linux-x86_64"].signature = $sig' \
    "$served_feed_doc" >"$feed/updates/tarvio/latest.json"
}
command -v minisign >/dev/null || fail "minisign is missing: install the Debian package minisign"
running_version="$(jq -er .version "$E2E_ROOT/tools/asset_gen/config/app.json")"
build_of() {  # <version>: an install folder whose manifest names it
  rm -rf "$e2e_workdir/build-of"
  cmake --install "$E2E_BUILD_DIR" --prefix "$e2e_workdir/build-of" >/dev/null || fail "cmake --install failed"
  jq --arg v "$1" '.version = $v' "$e2e_workdir/build-of/tarvio-package.json" >"$e2e_workdir/manifest"
  mv "$e2e_workdir/manifest" "$e2e_workdir/build-of/tarvio-package.json"
  echo "$e2e_workdir/build-of"
}
# The running version's build, validly signed as itself, offered as newer.
publish_signed_as "tarvio $running_version linux-x86_64" "$(build_of "$running_version")"
refused_with "$other_version"
# An older build signed as itself.
publish_signed_as "tarvio 0.1.0 linux-x86_64" "$(build_of 0.1.0)"
refused_with "$other_version"
# The running build signed as the offered version: its own manifest says otherwise.
publish_signed_as "tarvio $next_version linux-x86_64" "$(build_of "$running_version")"
refused_with "$other_version"
echo "update_install: ok"
