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

# snip_copy <x1> <y1> <x2> <y2>: F1, a drag over that box and Enter copy it;
# returns once the overlay has closed.
snip_copy() {
  xdotool key F1
  wait_for 60 report_has '"event":"overlay-ready"' || fail "F1 showed no overlay"
  drag "$@"
  wait_for 20 report_has '"name":"mouseup"' || fail "the overlay saw no release"
  xdotool key Return
  wait_for 30 overlay_gone || fail "the overlay did not close after the copy"
}

# settle_before_snip: once the program is ready, waits until it has settled
# (its settings page loaded in the web process the overlay shares) and puts
# its settings window away, as a user does before a snip.
settle_before_snip() {
  wait_for 60 report_has '"event":"ready"' || fail "no ready event"
  wait_for 60 report_has '"name":"about-view"' || fail "the settings page never loaded"
  local window
  settle_windows=()
  for window in $(xdotool search --onlyvisible --class '^tarvio$' 2>/dev/null); do
    # Only windows a window manager manages: a panel's system tray (fluxbox
    # has its own) shows the tray icon's window as its own child.
    xprop -id "$window" WM_STATE 2>/dev/null | grep -q 'window state: Normal' || continue
    settle_windows+=("$window")
    xdotool windowminimize "$window"
  done
  settings_hidden() {
    local w
    for w in "${settle_windows[@]}"; do xwininfo -id "$w" 2>/dev/null | grep -q 'IsViewable' && return 1; done
    return 0
  }
  wait_for 10 settings_hidden || fail "the settings window stayed on the screen"
}

# need_window_manager <name>: the session runs that window manager
# (scripts/xsession's TARVIO_WM, which the tier sets from a script's
# "# wm: <name>" line); fails loudly otherwise. xfwm4-compositor is xfwm4
# compositing the screen itself.
need_window_manager() {
  local check name wanted="${1%-compositor}"
  check="$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '{print $NF}')"
  name="$(xprop -id "$check" _NET_WM_NAME 2>/dev/null | sed -n 's/.*= "\(.*\)"$/\1/p')"
  [ "${name,,}" = "${wanted,,}" ] ||
    fail "this script runs under $1, the session under ${name:-no window manager}: TARVIO_WM=$1 scripts/xsession bash $0"
  if [ "$wanted" != "$1" ]; then
    wait_for 10 screen_composited || fail "this script runs under $1, and $name does not composite the screen"
  fi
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
  wait_for 10 app_log_has "pin start requested" || fail "the running program never started the pin"
}

# keyring_on_demand: as on a desktop, the session bus starts gnome-keyring
# when the program first asks for it, here with its files in the test's home
# and no keyring yet: the first store asks for a new keyring's password in a
# prompt window (gcr-prompter). Call it before the program starts.
keyring_on_demand() {
  [ -x /usr/bin/gnome-keyring-daemon ] || fail "gnome-keyring-daemon is missing: install gnome-keyring"
  [ -x /usr/libexec/gcr-prompter ] || fail "the keyring's prompt is missing: install gcr"
  command -v dbus-update-activation-environment >/dev/null || fail "dbus-update-activation-environment is missing: install dbus-bin"
  mkdir -p -m 700 "$e2e_workdir/runtime" "$e2e_workdir/home/.local/share" "$e2e_workdir/home/.config"
  dbus-update-activation-environment HOME="$e2e_workdir/home" XDG_DATA_HOME="$e2e_workdir/home/.local/share" \
    XDG_CONFIG_HOME="$e2e_workdir/home/.config" XDG_RUNTIME_DIR="$e2e_workdir/runtime" ||
    fail "the session bus did not take the keyring's environment"
}

# keyring_prompt: the id of the keyring's prompt window while one is shown.
keyring_prompt() { xdotool search --onlyvisible --class gcr-prompter 2>/dev/null | head -n 1; }

# count_of <pattern>: report lines that match; more_than <pattern> <n>.
count_of() { grep -c -- "$1" "$e2e_workdir/report.jsonl" 2>/dev/null || true; }
more_than() { [ "$(count_of "$1")" -gt "$2" ]; }

# ---- element picking (tests/user/element_pick_*.sh) ----

# fresh_accessibility_switch: as on a fresh account, the session's services
# started on demand (the accessibility bus among them) keep the desktop's
# settings in the test's home: the accessibility switch, which the bus keeps
# there, starts off, and nothing a test switches outlives it. Call it before
# anything starts the bus (any GTK application does).
fresh_accessibility_switch() {
  command -v dbus-update-activation-environment >/dev/null || fail "dbus-update-activation-environment is missing: install dbus-bin"
  mkdir -p "$e2e_workdir/home/.config"
  dbus-update-activation-environment XDG_CONFIG_HOME="$e2e_workdir/home/.config" ||
    fail "the session bus did not take the desktop settings' folder"
}

# accessibility_switch_is true|false: the accessibility bus's switch
# (starts the bus when it is not running).
accessibility_switch_is() {
  dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Get \
    string:org.a11y.Status string:IsEnabled 2>/dev/null | grep -q "boolean $1"
}

# elements_of <xid>: the element walk's answer for a window, from the helper
# program as the program runs it ("Wire" lines, then END).
elements_of() {
  printf 'dump,%s\n' "$1" | timeout 20 "$(dirname "$TARVIO_APP")/tarvio_uia_helper" 2>/dev/null
}

# snip_by_hotkey: F1 as a user presses it; fails unless the overlay page
# reports ready and an overlay stays on the screen once the page beats.
snip_by_hotkey() {
  xdotool key F1
  page_ready() { report_has '"event":"overlay-ready"'; }
  wait_for 30 page_ready || fail "F1: the overlay page never reported ready"
  sleep 1.5
  overlay_mapped || fail "F1 showed no overlay that stayed"
}

hand_move() { # hand_move x0 y0 x1 y1: the pointer from one point to the other, paced like a hand
  for step in 0 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $(($1 + ($3 - $1) * step / 10)) $(($2 + ($4 - $2) * step / 10)) sleep 0.03
  done
}

# ---- end of element picking ----

drag() { # drag x0 y0 x1 y1, paced like a hand
  xdotool mousemove "$1" "$2" mousedown 1
  for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $(($1 + ($3 - $1) * step / 10)) $(($2 + ($4 - $2) * step / 10)) sleep 0.05
  done
  xdotool sleep 0.2 mouseup 1
}

# The snip probe of the build under test (tools/snip_probe).
SNIP_PROBE="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/snip_probe/snip_probe"

# start_app_for_snips [VAR=value…]: a busy desktop picture, the program as a
# user starts it, and its settings page loaded (in the web process the
# overlays share): the first snip can come.
start_app_for_snips() {
  [ -x "$SNIP_PROBE" ] || fail "snip_probe is not built at $SNIP_PROBE"
  "$SNIP_PROBE" desktop || fail "could not set the desktop picture"
  start_app_as_user "$@"
  wait_for 60 report_has '"event":"ready"' || fail "no ready event"
  wait_for 90 report_has '"name":"about-view"' || fail "the settings page never loaded"
}

# photograph_desktop: the screen as it is before a snip, in
# $e2e_workdir/desktop/display-$id.png, with $id the monitor at (0, 0);
# $e2e_workdir/during is there for the photographs taken later.
CAPTURE_DUMP="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/capture_dump/capture_dump"
photograph_desktop() {
  mkdir -p "$e2e_workdir/desktop" "$e2e_workdir/during"
  "$CAPTURE_DUMP" freeze "$e2e_workdir/desktop" || fail "capture_dump freeze failed"
  id="$("$CAPTURE_DUMP" monitors | jq -r '[.[] | select(.x == 0 and .y == 0)][0].id')"
}

# png_size <file>: the PNG's size as WxH. clip_is <WxH>: the clipboard holds
# a PNG of that size (kept in $e2e_workdir/clip.png).
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}'; }
clip_is() {
  xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip.png" 2>/dev/null &&
    [ -s "$e2e_workdir/clip.png" ] && [ "$(png_size "$e2e_workdir/clip.png")" = "$1" ]
}

# ---- Compositing managers beside the session's window manager ----

# start_compositor <xcompmgr|picom>: a compositing manager on the session's
# screen beside its window manager, as most desktops run one, with its own
# defaults (picom reads no configuration file), until the script ends or
# stop_compositor. Returns once it has taken the screen.
compositor_pid=""
start_compositor() {
  command -v "$1" >/dev/null || fail "$1 missing: install $1"
  case "$1" in
    xcompmgr) xcompmgr >"$e2e_workdir/compositor.log" 2>&1 & ;;
    picom) picom --config /dev/null >"$e2e_workdir/compositor.log" 2>&1 & ;;
    *) fail "start_compositor: unknown compositing manager $1" ;;
  esac
  # It ends with the session's X server at the latest.
  compositor_pid=$!
  wait_for 10 screen_composited || fail "$1 did not take the screen: $(cat "$e2e_workdir/compositor.log")"
}
stop_compositor() {
  kill "$compositor_pid"
  wait "$compositor_pid" 2>/dev/null || true
  wait_for 10 screen_plain || fail "the screen still composites after the compositing manager ended"
}

# Whether a compositing manager holds the screen: the owner of the
# _NET_WM_CM_S0 selection (python3 through libX11).
screen_composited() {
  python3 - <<'PY'
import ctypes, ctypes.util, sys
x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XGetSelectionOwner.restype = ctypes.c_ulong
dpy = x11.XOpenDisplay(None)
sys.exit(0 if dpy and x11.XGetSelectionOwner(dpy, x11.XInternAtom(dpy, b"_NET_WM_CM_S0", 0)) else 1)
PY
}
screen_plain() { ! screen_composited; }

# ---- The save dialog of a snip (tests/user/save_dialog_*.sh) ----

# The program's visible windows other than the overlay.
app_windows() {
  local id
  for id in $(xdotool search --onlyvisible --class '^tarvio$' 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = overlay ] || echo "$id"
  done
}
overlay_window() { xdotool search --onlyvisible --name '^overlay$' 2>/dev/null | head -n 1; }
page_keys() { grep '"event":"renderer-input"' "$e2e_workdir/report.jsonl" | grep -c '"name":"keydown"' || true; }
page_events() { grep -c "\"name\":\"$1\"" "$e2e_workdir/report.jsonl" 2>/dev/null || true; }
# The overlay is the window the window manager calls active, and the X
# server's keyboard focus is in it.
overlay_has_keys() {
  local overlay
  overlay="$(overlay_window)"
  [ -n "$overlay" ] && [ "$(xdotool getactivewindow 2>/dev/null)" = "$overlay" ] &&
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$overlay" ]
}

# toolbar_button <name>: "x y" of the middle of a toolbar button on the
# screen (an action such as save, or tool-<tool>), from the page's trace of
# the session's first toolbar placement.
toolbar_button() {
  grep '"name":"toolbar-shown"' "$e2e_workdir/report.jsonl" | tail -n 1 |
    jq -r --arg b "$1" '.detail.buttons[$b] | select(.) | "\(.x + (.width / 2 | floor)) \(.y + (.height / 2 | floor))"'
}

# snip_and_select <y> [draw]: F1, a drag from (300, y) to (900, y + 200),
# and with "draw" a red rectangle drawn inside the selection with the
# rectangle tool; returns once the page has shown its toolbar.
snip_and_select() {
  local y="$1" ready shown
  ready="$(count_of '"event":"overlay-ready"')"
  shown="$(page_events toolbar-shown)"
  xdotool key F1
  wait_for 60 overlay_mapped || fail "F1 opened no overlay"
  wait_for 60 more_than '"event":"overlay-ready"' "$ready" || fail "the overlay page never reported ready"
  drag 300 "$y" 900 $((y + 200))
  more_toolbar() { [ "$(page_events toolbar-shown)" -gt "$shown" ]; }
  wait_for 20 more_toolbar || fail "the selection showed no toolbar"
  [ "${2:-}" = draw ] || return 0
  local at
  at="$(toolbar_button tool-rect)"
  [ -n "$at" ] || fail "the toolbar trace names no rectangle tool"
  # shellcheck disable=SC2086 # x and y
  xdotool mousemove $at sleep 0.2 click 1
  drag 400 $((y + 50)) 700 $((y + 150))
}

# cancel_save_dialog: Ctrl+S over a selection, Escape in the save dialog;
# returns once the dialog is gone and the page has heard that nothing was
# saved. The snip must still be on the screen.
cancel_save_dialog() {
  local results before dialog
  results="$(page_events save-result)"
  before="$(app_windows | sort)"
  xdotool key ctrl+s
  new_window() { comm -13 <(printf '%s\n' "$before") <(app_windows | sort) | head -n 1; }
  dialog_up() { [ -n "$(new_window)" ]; }
  wait_for 20 dialog_up || fail "Ctrl+S showed no save dialog"
  dialog="$(new_window)"
  focus_window "$dialog" || fail "the save dialog never took the focus"
  xdotool key Escape
  dialog_gone() { ! app_windows | grep -qx "$dialog"; }
  wait_for 20 dialog_gone || fail "Escape did not close the save dialog"
  answered() { [ "$(page_events save-result)" -gt "$results" ]; }
  wait_for 20 answered || fail "the page heard no answer to its save"
  overlay_mapped || fail "the snip ended when the save dialog was cancelled"
}

# escape_ends_snip: a user's two Escapes after the dialog closed: both reach
# the page, the first clears the selection and the second ends the snip.
escape_ends_snip() {
  local keys
  keys="$(page_keys)"
  xdotool sleep 0.3 key Escape
  heard_one() { [ "$(page_keys)" -gt "$keys" ]; }
  wait_for 10 heard_one || fail "the first Escape after the dialog never reached the overlay (active window: $(xdotool getactivewindow 2>/dev/null), overlay: $(overlay_window))"
  overlay_mapped || fail "the first Escape ended the snip instead of clearing the selection"
  xdotool key Escape
  wait_for 20 overlay_gone || fail "the second Escape did not end the snip"
}

# ---- end of the save dialog ----
