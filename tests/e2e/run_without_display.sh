#!/usr/bin/env bash
# scripts/run with no DISPLAY starts a private X session with a tray host,
# says where and which hotkeys, shows the tray icon, and stays up until
# stopped. Ctrl+C, which reaches every process of the terminal's group,
# ends it, and the accessibility switch the program turned on is off again
# in the user's desktop settings (which the session's services keep in the
# user's HOME).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

log="$e2e_workdir/run.log"
# Outside test mode the program holds the single-instance lock: a private
# runtime folder keeps it from handing over to another run on this machine.
mkdir -p -m 700 "$e2e_workdir/runtime"
env -u DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME TARVIO_RUN_NO_BUILD=1 HOME="$e2e_workdir/home" \
  XDG_RUNTIME_DIR="$e2e_workdir/runtime" \
  env --default-signal=INT setsid "$E2E_ROOT/scripts/run" >"$log" 2>&1 &
run_pid=$!
stop_run() { kill -TERM -- "-$run_pid" 2>/dev/null || true; wait "$run_pid" 2>/dev/null || true; }
trap 'stop_run; e2e_cleanup' EXIT

for _ in $(seq 1 600); do
  grep -q 'tarvio_app is running on DISPLAY=' "$log" && break
  kill -0 "$run_pid" 2>/dev/null || { cat "$log" >&2; fail "scripts/run exited"; }
  sleep 0.1
done
grep -q 'tarvio_app is running on DISPLAY=' "$log" || { cat "$log" >&2; fail "scripts/run printed no display"; }
shown="$(sed -n 's/.*running on DISPLAY=\(:[0-9]*\).*/\1/p' "$log" | head -n 1)"
# The program must still be up a while later, with its windows on that display.
wait_for 60 bash -c "DISPLAY=$shown xdotool search --name '^Tarvio$' >/dev/null 2>&1" \
  || { cat "$log" >&2; fail "no Tarvio window on $shown"; }
# Its tray icon, the program's main door, shows in the session's tray host:
# a right click on it opens the tray menu.
menu_from_icon() {
  DISPLAY=$shown xdotool mousemove 16 16 click 3 2>/dev/null
  sleep 0.5
  DISPLAY=$shown xdotool search --onlyvisible --name '^tray-menu$' >/dev/null 2>&1
}
wait_for 60 menu_from_icon || { cat "$log" >&2; fail "no tray icon at (16, 16) on $shown"; }
grep -q 'run: hotkeys: snip F1, pin F3' "$log" || { cat "$log" >&2; fail "scripts/run did not say the hotkeys"; }
kill -0 "$run_pid" 2>/dev/null || { cat "$log" >&2; fail "scripts/run did not stay up"; }

desktop_setting() {
  HOME="$e2e_workdir/home" XDG_CONFIG_HOME="$e2e_workdir/home/.config" \
    gsettings get org.gnome.desktop.interface toolkit-accessibility 2>/dev/null
}
setting_on() { [ "$(desktop_setting)" = true ]; }
wait_for 20 setting_on || fail "the program did not turn the accessibility switch on: $(desktop_setting)"
# Ctrl+C, as a terminal sends it: SIGINT to the whole foreground group.
kill -INT -- "-$run_pid"
run_ended() { ! kill -0 "$run_pid" 2>/dev/null; }
wait_for 30 run_ended || { cat "$log" >&2; fail "scripts/run did not end on Ctrl+C"; }
[ "$(desktop_setting)" = false ] ||
  { cat "$log" >&2; fail "Ctrl+C left the accessibility switch on in the user's settings: $(desktop_setting)"; }
echo "run_without_display: ok"
