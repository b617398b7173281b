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

# A window of the session at least 90 % of the screen wide is up (an overlay;
# a docked tray icon or a toolbox of the same program is not):
#   wide_window_up WIDTH XDOTOOL-SEARCH-ARGS…
wide_window_up() {
  local screen_width="$1" w width
  shift
  for w in $(xdotool search --onlyvisible "$@" 2>/dev/null); do
    width="$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | sed -n 's/^WIDTH=//p')"
    [ -n "$width" ] && [ "$width" -ge $((screen_width * 9 / 10)) ] && return 0
  done
  return 1
}

# descendants PID: the process and every process below it.
descendants() {
  local p
  echo "$1"
  for p in $(pgrep -P "$1"); do descendants "$p"; done
}

# session_pss PID: one JSON array, an object per process of PID's tree
# ({"pid","name","pss","anon","file","shmem"}, KiB), each page it shares
# split only among the processes of this X session (scripts/xsession and
# everything below it), not with every process on the machine that maps it:
# WebKit's shared pages would otherwise be split with other programs' web
# processes and read smaller than the program holds alone. Needs root (page
# frame numbers) and tools/session_pss.
session_pss() {
  local root p
  root="$$"
  p="$$"
  while [ "$p" -gt 1 ]; do
    if tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q 'scripts/xsession'; then
      root="$p"
      break
    fi
    p="$(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null | awk '{print $2}')"
    p="${p:-1}"
  done
  # shellcheck disable=SC2046
  "${SESSION_PSS:-${TARVIO_BUILD_DIR:-$(dirname "${BASH_SOURCE[0]}")/../build/release}/tools/session_pss/session_pss}" \
    $(descendants "$1") --among $(descendants "$root")
}

wait_until() {  # wait_until SECONDS COMMAND…: until COMMAND succeeds, polled every 50 ms
  local tries=$(($1 * 20))
  shift
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.05; done
  return 1
}
