#!/usr/bin/env bash
# The X server can end under the program: a logout ends it, and Ctrl+C on a
# terminal's session reaches the server and the program at once, so the
# server goes while the program is quitting. The session bus, and the
# desktop's settings behind it, often outlive the server: the user's own
# value of the accessibility switch comes back on each of these ends, both
# on the accessibility bus and in the desktop's settings. The program runs
# on an X server of its own, stopped under it, while the session's bus stays.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
for need in Xvfb:xvfb dbus-send:dbus-bin gsettings:libglib2.0-bin; do
  command -v "${need%%:*}" >/dev/null || fail "${need%%:*} is missing: install the Debian package ${need#*:}"
done
[ -x /usr/libexec/at-spi-bus-launcher ] || fail "the accessibility bus is missing: install at-spi2-core"
[ -e /usr/lib/x86_64-linux-gnu/gio/modules/libdconfsettings.so ] ||
  fail "the desktop settings' store is missing: install dconf-gsettings-backend"

fresh_accessibility_switch
# The switch as the desktop's settings keep it (the bus's services keep them
# in this test's home).
desktop_setting() { XDG_CONFIG_HOME="$e2e_workdir/home/.config" gsettings get org.gnome.desktop.interface toolkit-accessibility; }
set_switch() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled "variant:boolean:$1" >/dev/null
}
switch_reads() { accessibility_switch_is "$1" && [ "$(desktop_setting)" = "$1" ]; }

server_pid=""
trap '[ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true; e2e_cleanup' EXIT
# start_own_server: an X server for the program alone; sets own_display.
start_own_server() {
  rm -f "$e2e_workdir/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$e2e_workdir/display" >"$e2e_workdir/xvfb.log" 2>&1 &
  server_pid=$!
  wait_for 20 test -s "$e2e_workdir/display" || fail "Xvfb did not start: $(cat "$e2e_workdir/xvfb.log")"
  own_display=":$(head -n 1 "$e2e_workdir/display")"
}

# user value | how the server goes
cases=(
  "false logout"
  "false ctrl-c"
  "true logout"
)
for case in "${cases[@]}"; do
  read -r user ending <<<"$case"
  set_switch "$user"
  wait_for 10 switch_reads "$user" || fail "$case: the switch did not take the user's value $user"
  start_own_server
  rm -rf "$e2e_workdir/home/.local/share/com.tarvio.app/logs" "$e2e_workdir/report.jsonl"
  start_app_as_user DISPLAY="$own_display"
  wait_for 60 report_has '"event":"ready"' || fail "$case: no ready event"
  wait_for 20 app_log_has "accessibility switch held" || fail "$case: the program did not hold the switch"
  switch_reads true || fail "$case: the switch is not on while the program runs: $(desktop_setting)"

  case "$ending" in
    logout) kill -TERM "$server_pid" ;;
    ctrl-c) kill -INT "$app_pid" "$server_pid" ;;
  esac
  program=$app_pid
  app_pid=""
  program_ended() { ! kill -0 "$program" 2>/dev/null; }
  wait_for 30 program_ended || { app_pid=$program; fail "$case: the program outlived its X server"; }
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
  status=0
  wait "$program" 2>/dev/null || status=$?
  [ "$ending" = ctrl-c ] || [ "$status" -eq 1 ] || fail "$case: the program ended with $status, not 1"

  switch_reads "$user" ||
    fail "$case: the switch reads $(desktop_setting) after the program ended, not the user's $user"
  app_log_has "accessibility switch released" || fail "$case: the log does not say the switch went back"
  if [ "$ending" = logout ]; then
    app_log_has "X server connection lost, quitting" || fail "$case: the log does not say why the program ended"
    grep -q "lost the connection to the X server $own_display" "$e2e_workdir/app.log" ||
      fail "$case: the program did not say why it ended: $(tail -n 5 "$e2e_workdir/app.log")"
  fi
  echo "$case: the switch is back to $user"
done
echo "accessibility_switch_x_server_ends: ok"
