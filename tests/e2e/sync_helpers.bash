# Shared by the sync end-to-end scripts (sourced after lib.sh and
# tray_helpers.bash): the tests' WebDAV server, the sync settings, the
# watching page and snips made by hand.
DAV_PEER="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/dav-peer/dav_peer"
DAV_USER="e2e"
# Also in pages/sync-check/check.js.
DAV_PASSWORD="dav-pass-Q7v1x"
SNAPSHOT_SECRETS=("access-tok-8Hs2k" "refresh-tok-3Lm9p")

need_tool xdotool xdotool
need_tool xclip xclip
need_tool jq jq

# start_dav: the server with Basic auth for $DAV_USER; sets DAV_PORT and
# DAV_ROOT. It ends with the script (its input closes).
start_dav() {
  [ -x "$DAV_PEER" ] || fail "dav_peer is not built at $DAV_PEER"
  coproc DAV { exec "$DAV_PEER" "$DAV_USER" "$DAV_PASSWORD" 2>"$e2e_workdir/dav.log"; }
  read -r -t 20 DAV_PORT DAV_ROOT <&"${DAV[0]}" || fail "the WebDAV server did not start: $(cat "$e2e_workdir/dav.log")"
}
# dav_do stop|start
dav_do() {
  local reply
  echo "$1" >&"${DAV[1]}"
  read -r -t 20 reply <&"${DAV[0]}" || fail "the WebDAV server did not answer $1"
  case "$1:$reply" in stop:stopped | start:started) ;; *) fail "WebDAV server $1: $reply" ;; esac
}

# Places in the preferences window's sync section (window coordinates, as in
# prefs_helpers.bash). The password field and its hint share one row whatever
# the hint says, so the action buttons stay where they are.
SYNC_SWITCH=(811 140)
SERVER_FIELD=(660 189)
PASSWORD_FIELD=(660 277)
TEST_BUTTON=(684 404)
SYNC_NOW_BUTTON=(790 404)

# fill_sync_group PASSWORD: the sync section as a user fills it in (sync
# turned on, then the server, the account and PASSWORD typed, Tab between
# them: WebKit can take a click before the keys typed ahead of it, keys keep
# their order); the focus stays in the password field. Each field is saved
# when it is left.
fill_sync_group() {
  click_in_prefs "${SYNC_SWITCH[@]}"
  wait_for 20 config_says '.sync.enabled' || fail "the switch did not turn sync on: $(cat "$CONFIG_FILE" 2>&1)"
  click_in_prefs "${SERVER_FIELD[@]}"
  xdotool type "http://127.0.0.1:$DAV_PORT/"
  xdotool key Tab type "$DAV_USER"
  xdotool key Tab type "$1"
}

# write_sync_settings: sync on, against the server, into folder "Shots".
write_sync_settings() {
  mkdir -p "$e2e_workdir/home/.config/tarvio_app"
  jq -n --arg url "http://127.0.0.1:$DAV_PORT/" --arg user "$DAV_USER" \
    '{sync: {enabled: true, serverUrl: $url, username: $user, remoteDir: " Shots/ "}}' \
    >"$e2e_workdir/home/.config/tarvio_app/config.json"
}

# The built pages (the real overlay) plus the watching page, in one folder.
sync_pages() {
  [ -d "$BUILT_PAGES" ] || fail "the pages are not built at $BUILT_PAGES"
  rm -rf "$e2e_workdir/pages"
  cp -r "$BUILT_PAGES" "$e2e_workdir/pages"
  cp -r "$E2E_PAGES/sync-check" "$e2e_workdir/pages/sync-check"
}

# The settings every sync start shares: the real overlay on screen, long
# limits for a loaded machine.
SYNC_APP_ENV=(E2E_OVERLAY_ON_SCREEN=1 E2E_OVERLAY_REVEAL_MS=30000
  E2E_FROZEN_WAIT_MS=30000 E2E_WATCHDOG_MS=60000)

report_count() { grep -c -- "$1" "$e2e_workdir/report.jsonl" 2>/dev/null || true; }

# snip_by_hand N: F1, a drag from (100, 100) to (400 + 20 N, 300) over the
# overlay and Enter; the clipboard PNG lands in $e2e_workdir/clip-N.png.
snip_by_hand() {
  local n="$1" revealed
  revealed="$(report_count '"event":"overlay-revealed"')"
  xdotool key F1
  more_revealed() { [ "$(report_count '"event":"overlay-revealed"')" -gt "$revealed" ]; }
  wait_for 60 more_revealed || fail "snip $n: no overlay-revealed after F1"
  wait_for 10 overlay_mapped || fail "snip $n: no visible overlay window"
  local released
  released="$(report_count '"name":"mouseup"')"
  xdotool mousemove 100 100 mousedown 1
  local step
  for step in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove $((100 + step * (30 + 2 * n))) $((100 + step * 20)) sleep 0.05; done
  xdotool sleep 0.2 mouseup 1
  more_released() { [ "$(report_count '"name":"mouseup"')" -gt "$released" ]; }
  wait_for 10 more_released || fail "snip $n: the overlay saw no release"
  xdotool key Return
  wait_for 10 overlay_gone || fail "snip $n: the overlay stayed"
  clip_png() {
    xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip-$n.png" 2>/dev/null &&
      [ -s "$e2e_workdir/clip-$n.png" ] && ! cmp -s "$e2e_workdir/clip-$n.png" "$e2e_workdir/clip-$((n - 1)).png"
  }
  wait_for 20 clip_png || fail "snip $n: no new PNG on the clipboard"
}

# The uploaded files, relative to the server root, one a line.
remote_files() { (cd "$DAV_ROOT" && find . -type f -name '*.png' | sed 's|^\./||' | sort); }
# has_remote_copy N: a file under Shots/<a date>/ holds exactly clip-N.png.
has_remote_copy() {
  local file
  for file in $(remote_files); do
    [[ "$file" =~ ^Shots/[0-9]{4}-[0-9]{2}-[0-9]{2}/Screenshot-[0-9]{8}-[0-9]{6}\.png$ ]] || continue
    cmp -s "$DAV_ROOT/$file" "$e2e_workdir/clip-$1.png" && { echo "$file"; return 0; }
  done
  return 1
}

# sync_now: presses "s" in the watching page's window; waits for its answer.
sync_now() {
  local before window
  before="$(report_count '"name":"sync-now"')"
  window="$(xdotool search --onlyvisible --name '^(e2e-page-0|sync-check)$' 2>/dev/null | head -n 1)"
  [ -n "$window" ] || fail "no window of the watching page"
  focus_window "$window" || fail "the watching page never took the focus"
  xdotool key s
  more_answers() { [ "$(report_count '"name":"sync-now"')" -gt "$before" ]; }
  wait_for 20 more_answers || fail "Sync now was not answered"
}

# history_says PATH STATUS: the watching page's last sync_history answer
# lists the path with that status.
history_says() {
  grep '"name":"sync-history"' "$e2e_workdir/report.jsonl" 2>/dev/null | tail -n 1 |
    jq -e --arg p "$1" --arg s "$2" '.detail.value | any(.remotePath == $p and .status == $s)' >/dev/null
}
