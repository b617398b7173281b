# Shared by the user-mode scripts (sourced). On top of the end-to-end kit
# (tests/e2e/lib.sh): the program is started as a user starts it, with
# start_app_as_user, never in test mode.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

# start_app_as_user [VAR=value…]: tarvio_app with E2E unset, default
# settings, the built-in pages and private HOME, XDG and runtime folders.
# E2E_REPORT is kept: it only records events. Sets $app_env for later starts.
start_app_as_user() {
  start_app_outside_test_mode TARVIO_PAGES_DIR= "$@"
}

# busy_cores: one busy loop per core until the script ends, as a user's
# machine is under a build.
busy_pids=()
busy_cores() {
  local n
  for n in $(seq 1 "$(nproc)"); do
    (while :; do :; done) &
    busy_pids+=($!)
  done
  trap 'kill "${busy_pids[@]}" 2>/dev/null || true; e2e_cleanup' EXIT
}

# pin_through_console: `tarvio pin` as a user types it while the program
# runs; it must end with 0 once the running program has started the pin.
TARVIO_CONSOLE="$(dirname "$TARVIO_APP")/../tarvio/tarvio"
pin_through_console() {
  local code
  [ -x "$TARVIO_CONSOLE" ] || fail "the console program is not built at $TARVIO_CONSOLE"
  set +e
  env -u E2E "${app_env[@]}" timeout 20 "$TARVIO_CONSOLE" pin >"$e2e_workdir/console.log" 2>&1
  code=$?
  set -e
  [ "$code" -eq 0 ] || fail "tarvio pin exited with $code: $(cat "$e2e_workdir/console.log")"
  app_log_has "pin start requested" || fail "the running program never started the pin"
}
