#!/usr/bin/env bash
# User mode: the real tarvio_app as a user runs it (E2E unset, default
# settings, the pages built into the program), one private X session per
# script in tests/user/. These roads differ from test mode (cancel on blur,
# single instance, the real sync engine), so each is tried here once more.
# A script that needs another screen size names it in a "# screen: WxHxD"
# line of its head, another window manager than openbox in a "# wm: NAME"
# line (scripts/xsession's TARVIO_WM). Prints "N passed, N failed".
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/tiers/lib.bash"
# The sign-in test runs the test build; a failed build fails the tier.
build_programs user || exit 1
passed=0
failed=0
for test in "$root"/tests/user/*.sh; do
  [ -e "$test" ] || continue
  [ "$(basename "$test")" = "lib.sh" ] && continue
  name="$(basename "$test" .sh)"
  log="$(mktemp)"
  screen="$(sed -n '1,5s/^# screen: *\([0-9x]*\)$/\1/p' "$test")"
  wm="$(sed -n '1,5s/^# wm: *\([a-z0-9-]*\)$/\1/p' "$test")"
  if TARVIO_SCREEN="${screen:-${TARVIO_SCREEN:-1920x1080x24}}" TARVIO_WM="${wm:-openbox}" \
    in_private_home timeout 300 "$root/scripts/xsession" bash "$test" >"$log" 2>&1; then
    echo "user $name: passed"
    passed=$((passed + 1))
  else
    echo "user $name: FAILED"
    # The failure's own line first: the report dump below may push it out.
    grep -m 3 '^FAIL' "$log" | sed 's/^/    /'
    grep -v 'dbus-daemon' "$log" | tail -n 40 | sed 's/^/    /'
    failed=$((failed + 1))
  fi
  rm -f "$log"
done
script_tier_summary user "$passed" "$failed"
