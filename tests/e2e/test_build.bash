# Shared by the tests that need the test build (sourced after lib.sh):
# build/e2e from scripts/e2e-build, whose account origin is the loopback port
# below, whose update feed is named at run time (E2E_UPDATE_FEED_PORT) and
# whose updater trusts build/e2e/keys.
E2E_BUILD_DIR="${TARVIO_E2E_BUILD_DIR:-$E2E_ROOT/build/e2e}"
E2E_ACCOUNT_PORT=47312
TARVIO_APP="$E2E_BUILD_DIR/apps/tarvio_app/tarvio_app"
[ -x "$TARVIO_APP" ] || fail "the test build is missing: run scripts/e2e-build ($TARVIO_APP)"

# start_real_pages_app <program> [VAR=value…]: like start_app_outside_test_mode
# (E2E unset: single instance, deep links and update checks are real) with the
# program's own pages, and a private browser: http(s) links go to a recorder
# that appends each URL to $e2e_workdir/opened-urls.
start_real_pages_app() {
  local program="$1"
  shift
  mkdir -p -m 700 "$e2e_workdir/runtime"
  mkdir -p "$e2e_workdir/home/.config" "$e2e_workdir/home/.local/share/applications"
  cat >"$e2e_workdir/recorder" <<REC
#!/bin/sh
printf '%s\n' "\$1" >>"$e2e_workdir/opened-urls"
REC
  chmod +x "$e2e_workdir/recorder"
  cat >"$e2e_workdir/home/.local/share/applications/e2e-recorder.desktop" <<DESK
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$e2e_workdir/recorder %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
DESK
  printf '[Default Applications]\nx-scheme-handler/http=e2e-recorder.desktop\nx-scheme-handler/https=e2e-recorder.desktop\n' \
    >"$e2e_workdir/home/.config/mimeapps.list"
  app_env=(HOME="$e2e_workdir/home" XDG_CONFIG_HOME="$e2e_workdir/home/.config"
    XDG_DATA_HOME="$e2e_workdir/home/.local/share" XDG_RUNTIME_DIR="$e2e_workdir/runtime"
    E2E_REPORT="$e2e_workdir/report.jsonl" "$@")
  env -u E2E -u TARVIO_PAGES_DIR "${app_env[@]}" "$program" >>"$e2e_workdir/app.log" 2>&1 &
  app_pid=$!
}

secrets_on_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true
}

# start_keyring: a gnome-keyring on this session's bus, unlocked with an empty
# password, its files in the test's home (the account snapshot is sealed with
# a key kept there). Sets $keyring_pid.
start_keyring() {
  [ -x /usr/bin/gnome-keyring-daemon ] || fail "gnome-keyring-daemon is missing: install gnome-keyring"
  mkdir -p -m 700 "$e2e_workdir/runtime" "$e2e_workdir/home/.local/share"
  # A bare newline is the empty password.
  echo | env HOME="$e2e_workdir/home" XDG_DATA_HOME="$e2e_workdir/home/.local/share" \
    XDG_RUNTIME_DIR="$e2e_workdir/runtime" \
    /usr/bin/gnome-keyring-daemon --foreground --components=secrets --unlock >"$e2e_workdir/keyring.log" 2>&1 &
  keyring_pid=$!
  wait_for 20 secrets_on_bus || fail "the keyring did not start: $(cat "$e2e_workdir/keyring.log")"
}

# take_account_port: the account origin is built into the test build and its
# pages' security policy, so its port is one for the whole machine: a test
# that serves it holds a lock on it until the script ends (the lock's file
# stays open in the script), and a run beside it waits its turn.
take_account_port() {
  command -v flock >/dev/null || fail "flock is missing: install the Debian package util-linux"
  exec {account_port_lock}>>"/tmp/tarvio-test-port-$E2E_ACCOUNT_PORT.lock"
  flock -w 150 "$account_port_lock" || fail "port $E2E_ACCOUNT_PORT stayed taken by another test run for 150 s"
}

# start_account_service: the loopback account service on $E2E_ACCOUNT_PORT
# (tests/peers/account-service.mjs), its base URL in $service; it ends with
# the script, as does the keyring start_keyring makes.
service_pid=""
keyring_pid=""
start_account_service() {
  command -v node >/dev/null || fail "node is missing"
  take_account_port
  node "$E2E_ROOT/tests/peers/account-service.mjs" --port "$E2E_ACCOUNT_PORT" >"$e2e_workdir/service.log" 2>&1 &
  service_pid=$!
  trap 'kill $service_pid $keyring_pid 2>/dev/null || true; e2e_cleanup' EXIT
  service="http://127.0.0.1:$E2E_ACCOUNT_PORT"
  # Its own line, not a health answer: that could come from a server of
  # another run's.
  service_listening() { grep -q "^account-service listening on $service\$" "$e2e_workdir/service.log"; }
  wait_for 20 service_listening || fail "the account service did not start: $(cat "$e2e_workdir/service.log")"
}
