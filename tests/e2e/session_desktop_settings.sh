#!/usr/bin/env bash
# scripts/xsession gives a session's services desktop settings of its own: the
# accessibility switch one session turns on stays in that session. A session
# started while it is on reads it off, and the caller's own settings (a HOME
# made here) are left as they were. Fails with sessions whose bus keeps the
# caller's HOME: the second session would read the first one's switch.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
for need in dbus-send:dbus-bin gsettings:libglib2.0-bin /usr/libexec/at-spi-bus-launcher:at-spi2-core; do
  command -v "${need%%:*}" >/dev/null || fail "${need%%:*} is missing: install the Debian package ${need#*:}"
done

caller="$e2e_workdir/caller"
mkdir -p "$caller"
# in_session <script>: the script in a new session, called with the HOME made
# here and no XDG folders, as a fresh account calls it.
in_session() {
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR HOME="$caller" \
    E2E_WORKDIR="$e2e_workdir" "$E2E_ROOT/scripts/xsession" bash -c "$1"
}
# The session's helpers: the switch as the accessibility bus tells it, and as
# the desktop settings hold it.
helpers='
status() { dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties."$@" 2>&1; }
switch_reads() { status Get string:org.a11y.Status string:IsEnabled | tr -s " " | sed "s/^ //"; }
setting_reads() { gsettings get org.gnome.desktop.interface toolkit-accessibility 2>&1; }
'

# Session A turns the switch on and keeps it on until B has looked.
in_session "$helpers"'
status Set string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
echo "$(switch_reads)" >"$E2E_WORKDIR/a-reads"
for _ in $(seq 1 600); do [ -e "$E2E_WORKDIR/b-done" ] && exit 0; sleep 0.1; done
exit 1' >"$e2e_workdir/a.log" 2>&1 &
session_a=$!
wait_for 60 test -s "$e2e_workdir/a-reads" || fail "session A did not start: $(cat "$e2e_workdir/a.log")"
[ "$(cat "$e2e_workdir/a-reads")" = "variant boolean true" ] ||
  fail "session A could not turn the switch on: $(cat "$e2e_workdir/a-reads")"

in_session "$helpers"'
echo "$(switch_reads) / $(setting_reads)" >"$E2E_WORKDIR/b-reads"
touch "$E2E_WORKDIR/b-done"' >"$e2e_workdir/b.log" 2>&1 || fail "session B failed: $(cat "$e2e_workdir/b.log")"
wait "$session_a" || fail "session A failed: $(cat "$e2e_workdir/a.log")"
[ "$(cat "$e2e_workdir/b-reads")" = "variant boolean false / false" ] ||
  fail "a new session reads the switch another session turned on: $(cat "$e2e_workdir/b-reads") (switch / setting)"
# The commands' own settings client may keep run-time files in the caller's
# cache; settings and data are kept nowhere there.
left="$(find "$caller" -mindepth 1 -not -path "$caller/.cache" -not -path "$caller/.cache/*")"
[ -z "$left" ] || fail "the sessions wrote into the caller's settings: $left"
echo "session_desktop_settings: ok"
