#!/usr/bin/env bash
# End-to-end: the real tarvio_app under a private X session, one session per
# script in tests/e2e/. Prints "N passed, N failed".
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/tiers/lib.bash"
passed=0
failed=0
# The account and update tests run the test build; a failed build fails the
# tier.
build_programs e2e || exit 1
for test in "$root"/tests/e2e/*.sh; do
  [ -e "$test" ] || continue
  [ "$(basename "$test")" = "lib.sh" ] && continue
  name="$(basename "$test" .sh)"
  log="$(mktemp)"
  if in_private_home timeout 240 "$root/scripts/xsession" bash "$test" >"$log" 2>&1; then
    echo "e2e $name: passed"
    passed=$((passed + 1))
  else
    echo "e2e $name: FAILED"
    # The failure's own line first: the report dump below may push it out.
    grep -m 3 '^FAIL' "$log" | sed 's/^/    /'
    grep -v 'dbus-daemon' "$log" | tail -n 40 | sed 's/^/    /'
    failed=$((failed + 1))
  fi
  rm -f "$log"
done
script_tier_summary e2e "$passed" "$failed"
