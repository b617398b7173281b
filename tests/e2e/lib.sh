# Shared by the end-to-end scripts (sourced). Each script runs inside
# scripts/xsession, so DISPLAY points at a private Xvfb with openbox.
# E2E_KEEP=1 keeps the work folder (report, logs, home) after the run.
set -euo pipefail
# A command that fails outside any check ends the script; say which, so the
# tier's output never shows a failure without its reason.
trap 'echo "FAIL: ${BASH_SOURCE[0]##*/} line $LINENO: \"$BASH_COMMAND\" failed" >&2' ERR
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
TARVIO_APP="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/apps/tarvio_app/tarvio_app"
E2E_PAGES="$E2E_ROOT/tests/e2e/pages"

e2e_workdir="$(mktemp -d)"
app_pid=""
e2e_cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  # What else the script started may still write in the work folder (the
  # program's web processes flush their storage as they end, a keyring, a
  # server): every process that has the folder in its environment ends first.
  "$E2E_ROOT/scripts/end-processes-using" "$e2e_workdir" || true
  [ -n "${E2E_KEEP:-}" ] && return 0
  # A process that ended a moment ago may still have had a file open: the
  # removal is tried again briefly, and a folder that stays is left, not
  # counted as the test's failure.
  local _
  for _ in 1 2 3 4 5; do rm -rf "$e2e_workdir" 2>/dev/null && return 0; sleep 0.2; done
  echo "note: the work folder $e2e_workdir could not be removed" >&2
  return 0
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -f "$e2e_workdir/report.jsonl" ]; then echo "--- report" >&2; cat "$e2e_workdir/report.jsonl" >&2; fi
  if [ -f "$e2e_workdir/app.log" ]; then echo "--- app output" >&2; tail -n 30 "$e2e_workdir/app.log" >&2; fi
  if compgen -G "$e2e_workdir/home/.local/share/com.tarvio.app/logs/app.log.*" >/dev/null; then
    echo "--- program log" >&2
    cat "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | tail -n 30 >&2
  fi
  exit 1
}

# start_app [VAR=value…]: starts tarvio_app in test mode with a private home,
# report in $e2e_workdir/report.jsonl and output in $e2e_workdir/app.log.
start_app() {
  [ -x "$TARVIO_APP" ] || fail "tarvio_app is not built at $TARVIO_APP"
  env HOME="$e2e_workdir/home" XDG_CONFIG_HOME="$e2e_workdir/home/.config" \
    XDG_DATA_HOME="$e2e_workdir/home/.local/share" \
    E2E=1 E2E_REPORT="$e2e_workdir/report.jsonl" TARVIO_PAGES_DIR="$E2E_PAGES" "$@" \
    "$TARVIO_APP" >"$e2e_workdir/app.log" 2>&1 &
  app_pid=$!
}

# wait_for <seconds> <command…>: polls the command every 100 ms until it
# succeeds; fails when the time runs out or the app has died.
wait_for() {
  local seconds="$1"
  shift
  local tries=$((seconds * 10))
  for _ in $(seq 1 "$tries"); do
    if "$@"; then return 0; fi
    if [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null; then
      local status=0
      wait "$app_pid" 2>/dev/null || status=$?
      fail "tarvio_app exited early (status $status)"
    fi
    sleep 0.1
  done
  return 1
}

report_has() { grep -q -- "$1" "$e2e_workdir/report.jsonl" 2>/dev/null; }
# report_any / report_all <jq condition>: some line, or every line, of the
# report meets the condition. (A jq -e over the lines themselves answers for
# the last line alone, which a later line of any kind takes away.)
report_any() { jq -e -s "any(.[]; $1)" "$e2e_workdir/report.jsonl" >/dev/null 2>&1; }
report_all() { jq -e -s "length > 0 and all(.[]; $1)" "$e2e_workdir/report.jsonl" >/dev/null 2>&1; }

# own_processes <program>: PIDs of the running <program> processes that this
# script's session started: those whose HOME is this script's private home.
# Other runs on the machine (another test session, a user's own copy) have a
# HOME of their own and are never counted.
own_processes() {
  local dir exe
  for dir in /proc/[0-9]*; do
    exe="$(readlink "$dir/exe" 2>/dev/null)" || continue
    [ "$exe" = "$(readlink -f "$1")" ] || continue
    tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qx "HOME=$e2e_workdir/home" && echo "${dir#/proc/}"
  done
  return 0
}

# Whether a snip's overlay window is on screen, and its opposite.
overlay_mapped() { xdotool search --onlyvisible --name '^overlay$' >/dev/null 2>&1; }
overlay_gone() { ! overlay_mapped; }

# app_log_has <pattern>: the program's log files (daily, under the private
# home) hold a matching line. A writer thread of the program writes them a
# moment after the fact, so a check of a line that must be there waits for
# it (wait_for). grep reads the files itself: behind a pipe, a
# grep -q that stops at the first match can end the writer with SIGPIPE, and
# pipefail then turns the match into a failure.
app_log_has() { grep -q -- "$1" "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* 2>/dev/null; }

# focus_window <id>: asks the window manager to activate the window, as a
# taskbar does, and waits until the window manager reports it active. Asks
# again while the window manager is still settling a window that has just
# mapped (its active-window property can be missing for a moment then).
focus_window() {
  local window="$1"
  is_active() {
    xdotool windowactivate "$window" 2>/dev/null
    sleep 0.1
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]
  }
  wait_for 15 is_active
}

# start_app_outside_test_mode [VAR=value…]: starts tarvio_app as a user runs
# it (E2E unset: single instance, launch at login and deep links are real;
# the built-in pages) with private HOME, XDG and runtime folders and the
# report in $e2e_workdir/report.jsonl. Sets $app_env for later starts.
start_app_outside_test_mode() {
  [ -x "$TARVIO_APP" ] || fail "tarvio_app is not built at $TARVIO_APP"
  mkdir -p -m 700 "$e2e_workdir/runtime"
  app_env=(HOME="$e2e_workdir/home" XDG_CONFIG_HOME="$e2e_workdir/home/.config"
    XDG_DATA_HOME="$e2e_workdir/home/.local/share" XDG_RUNTIME_DIR="$e2e_workdir/runtime"
    E2E_REPORT="$e2e_workdir/report.jsonl" "$@")
  env -u E2E "${app_env[@]}" "$TARVIO_APP" >"$e2e_workdir/app.log" 2>&1 &
  app_pid=$!
}

# start_app_with_single_instance [VAR=value…]: starts tarvio_app in test mode
# with the single instance kept (E2E_SINGLE_INSTANCE=1; launch at login and
# deep links are real in either mode) and private HOME, XDG and runtime
# folders. Its "settings" window shows the test pages' settings/index.html
# from $E2E_SHELL_PAGES (a pages folder counts in test mode only). Sets
# $app_env for later starts.
E2E_SHELL_PAGES="$E2E_ROOT/tests/e2e/shell-pages"
start_app_with_single_instance() {
  [ -x "$TARVIO_APP" ] || fail "tarvio_app is not built at $TARVIO_APP"
  mkdir -p -m 700 "$e2e_workdir/runtime"
  app_env=(HOME="$e2e_workdir/home" XDG_CONFIG_HOME="$e2e_workdir/home/.config"
    XDG_DATA_HOME="$e2e_workdir/home/.local/share" XDG_RUNTIME_DIR="$e2e_workdir/runtime"
    E2E=1 E2E_SINGLE_INSTANCE=1 E2E_REPORT="$e2e_workdir/report.jsonl" TARVIO_PAGES_DIR="$E2E_SHELL_PAGES" "$@")
  env "${app_env[@]}" "$TARVIO_APP" >"$e2e_workdir/app.log" 2>&1 &
  app_pid=$!
}

# start_keyring: a gnome-keyring Secret Service on the session bus, its files
# apart from the program's and unlocked with a password of its own (one line
# on its input). It ends with the script.
start_keyring() {
  command -v gnome-keyring-daemon >/dev/null || fail "gnome-keyring-daemon is missing: install the Debian package gnome-keyring"
  command -v gdbus >/dev/null || fail "gdbus is missing: install the Debian package libglib2.0-bin"
  mkdir -p "$e2e_workdir/keyring"
  printf 'keyring-unlock\n' | env XDG_DATA_HOME="$e2e_workdir/keyring" \
    gnome-keyring-daemon --foreground --components=secrets --unlock >"$e2e_workdir/keyring.log" 2>&1 &
  keyring_pid=$!
  secret_service_up() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
  }
  wait_for 20 secret_service_up || fail "gnome-keyring did not start: $(cat "$e2e_workdir/keyring.log")"
}

# client_geometry <xid>: "x y width height" of a window's client area on the
# screen (xwininfo, package x11-utils).
client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2}
    END {print x, y, w, h}'
}

# expect_copied <width> <height> <screen.png> <x> <y>: waits for a PNG on the
# clipboard, then fails unless it has that size and equals the screen
# picture's rectangle at (x, y), pixel for pixel.
expect_copied() {
  clip_png() { xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip.png" 2>/dev/null && [ -s "$e2e_workdir/clip.png" ]; }
  wait_for 30 clip_png || fail "no PNG on the clipboard"
  local size
  size="$(od -An -tu1 -j16 -N8 "$e2e_workdir/clip.png" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}')"
  [ "$size" = "$1x$2" ] || fail "clipboard PNG is $size, expected $1x$2"
  node "$E2E_ROOT/tests/e2e/png_rect_equal.mjs" "$e2e_workdir/clip.png" "$3" "$4" "$5" ||
    fail "the copied pixels are not the screen's at $4,$5"
}
