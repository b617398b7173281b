#!/usr/bin/env bash
# A tarvio: link handed to the running program is a link and nothing more,
# whatever characters it holds: opened by the desktop (gio open, xdg-open) or
# given to a second start, each one reaches the page once and whole, and no
# console command hidden in it runs (no pin, no sign-in). The same for a
# "--cli" that follows a link, and for a second start from a folder whose
# name looks like a command. A link too long to hand over is refused with its
# own reason.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

for tool in gio xdg-open; do
  command -v "$tool" >/dev/null || fail "$tool is missing: install the Debian packages libglib2.0-bin and xdg-utils"
done

start_app_as_user
wait_for 60 test -S "$e2e_workdir/runtime/com.tarvio.app-siw.sock" || fail "no hand-over socket"
wait_for 60 app_log_has "account: deeplink runtime listener ready" || fail "the preferences page does not listen for links"
handler="$e2e_workdir/home/.local/share/applications/tarvio_app-tarvio-handler.desktop"
wait_for 20 test -s "$handler" || fail "the tarvio: handler was not registered"

received() { cat "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* 2>/dev/null | grep -c "account: deeplink recv" || true; }
more_than() { [ "$(received)" -gt "$1" ]; }

# <how> <what the page logs for it, empty when no link> <command…>
# Each road runs from a folder of its own; "|" in a folder's name is a case too.
cases=0
expected=()
road() {
  local how="$1" line="$2" before code
  shift 2
  before="$(received)"
  set +e
  env -u E2E "${app_env[@]}" timeout 10 "$@" >"$e2e_workdir/second.log" 2>&1
  code=$?
  set -e
  [ "$code" -eq 0 ] || fail "$how: exited with $code: $(cat "$e2e_workdir/second.log")"
  if [ -n "$line" ]; then
    expected+=("$line")
    # A link that never arrives shows in the comparison at the end.
    wait_for 10 more_than "$before" || true
  fi
  cases=$((cases + 1))
}
app="$TARVIO_APP"
base="tarvio://auth/callback"
road "gio open, |--cli|pin" "$base code:len=12" gio open "$base?code=G1|--cli|pin"
road "xdg-open, |--cli|auth|login" "$base code:len=19" xdg-open "$base?code=X1|--cli|auth|login"
road "%7C" "$base code:len=12" "$app" "$base?code=P1%7C--cli%7Cpin"
# The URL parser drops tabs and newlines; the rest of the link stays one.
road "newlines" "$base code:len=10" "$app" $'tarvio://auth/callback?code=N1\n--cli\npin'
road "tabs" "$base code:len=10" "$app" $'tarvio://auth/callback?code=T1\t--cli\tpin'
road "quotes and spaces" "$base code:len=15" "$app" "$base?code=Q1\" --cli pin \""
road "a lone --cli after the link" "$base code:len=2" "$app" "$base?code=L1" --cli pin
road "--cli|pin in a link's path" "" "$app" "tarvio://x|--cli|pin"
mkdir -p "$e2e_workdir/x|--cli|pin"
cd "$e2e_workdir/x|--cli|pin"
road "a folder named x|--cli|pin" "" "$app"
cd - >/dev/null

# A link longer than a hand-over may be (64 KiB) is refused for what it is:
# the second start says so and ends with 1; the running program gets nothing.
set +e
env -u E2E "${app_env[@]}" timeout 10 "$app" "$base?code=$(head -c 70000 /dev/zero | tr '\0' 'a')" \
  >"$e2e_workdir/second.log" 2>&1
code=$?
set -e
[ "$code" -eq 1 ] || fail "a 70 KB link: exited with $code: $(cat "$e2e_workdir/second.log")"
grep -q "longer than 64 KiB" "$e2e_workdir/second.log" || fail "a 70 KB link: $(cat "$e2e_workdir/second.log")"
cases=$((cases + 1))

# Anything still on its way arrives within this.
sleep 3
log="$(cat "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.*)"
problems=""
grep -q "pin source resolved" <<<"$log" && problems+="a pin was started; "
grep -q "account: login authorize" <<<"$log" && problems+="a sign-in was started; "
got="$( (grep -o "account: deeplink recv .*" <<<"$log" || true) | sed 's/^account: deeplink recv //' | sort)"
want="$(printf '%s\n' "${expected[@]}" | sort)"
[ "$got" = "$want" ] || problems+="the page got these links:
$got
instead of, once each:
$want"
[ -z "$problems" ] || fail "$problems"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
echo "link_stays_a_link: ok ($cases roads)"
