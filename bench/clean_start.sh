# SPDX-License-Identifier: MIT
# Sourced by the bench scripts that drive the real program or a page.

# run_in_own_session MARKER SCRIPT [ARGS…]: outside a session (the variable
# named MARKER unset), runs SCRIPT again inside its own scripts/xsession
# (TARVIO_SCREEN, 1920×1080 by default) with MARKER set, prints the load
# before and after, and exits; inside, returns at once. Only the standard
# output comes through, without the session daemons' "**" lines.
run_in_own_session() {
  local marker="$1" script="$2"
  shift 2
  [ -n "${!marker:-}" ] && return 0
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  env "$marker=1" TARVIO_SCREEN="${TARVIO_SCREEN:-1920x1080x24}" \
    "$(dirname "${BASH_SOURCE[0]}")/../scripts/xsession" bash "$script" "$@" 2>/dev/null | grep -v '^\*\*\|^$' || true
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
}

# start_clean_app APP WORK [VAR=value…]: starts APP in the background with a
# clean environment, as a desktop session starts it: nothing the calling
# shell holds (a test mode, or a rendering switch such as WebKit's
# compositing one, which hides the frames a user would see) can change what
# is measured. Only the session's own connections come along, plus a private
# home and runtime folder under WORK and the report file WORK/report.jsonl.
# Sets pid; the output goes to WORK/app.log.
start_clean_app() {
  local app="$1" work="$2"
  shift 2
  mkdir -p -m 700 "$work/runtime"
  local session_env=(PATH="$PATH" DISPLAY="$DISPLAY" LANG="${LANG:-C.UTF-8}")
  local name
  for name in DBUS_SESSION_BUS_ADDRESS XAUTHORITY; do
    if [ -n "${!name:-}" ]; then session_env+=("$name=${!name}"); fi
  done
  env -i "${session_env[@]}" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime" E2E_REPORT="$work/report.jsonl" \
    "$@" "$app" >"$work/app.log" 2>&1 &
  pid=$!
}

# stop_clean_app: ends the program start_clean_app started, if any.
stop_clean_app() {
  if [ -n "${pid:-}" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
}

wait_until() {  # wait_until SECONDS COMMAND…: until COMMAND succeeds, polled every 50 ms
  local tries=$(($1 * 20))
  shift
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.05; done
  return 1
}
