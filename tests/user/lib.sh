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
