#!/usr/bin/env bash
# Page tests: Vitest (jsdom) for page logic, then the built pages in Debian's
# Chromium through playwright-core. Prints "N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
pages="$root/pages"
build_dir="${TARVIO_BUILD_DIR:-$root/build/release}"

if [ ! -x "$pages/node_modules/.bin/vitest" ]; then
  echo "pages: node_modules missing (run scripts/setup, which runs npm ci in pages/)"
  echo "0 passed, 1 failed"
  exit 1
fi
if [ ! -x /usr/bin/chromium ]; then
  echo "pages: /usr/bin/chromium missing: install the Debian package \"chromium\" (scripts/setup)"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
status=0

# no_test_ran <runner> <passed> <failed>: true (and says so) when the runner
# found nothing to run, which counts as a failure: a moved or misnamed folder
# must not pass as green.
no_test_ran() {
  [ $(($2 + $3)) -eq 0 ] || return 1
  echo "pages: $1 ran no test"
}

# run_vitest <name> [vitest args...]
run_vitest() {
  local name="$1"
  shift
  local report="$work/$name.json"
  (cd "$pages" && PAGES_DIST="$build_dir/pages/dist" node_modules/.bin/vitest run "$@" \
    --reporter=default --reporter=json --outputFile.json="$report")
  local rc=$?
  local counts
  if [ -f "$report" ]; then
    counts="$(node -e 'const r = require(process.argv[1]); console.log(r.numPassedTests, r.numFailedTests + (r.numRuntimeErrors || 0))' "$report")"
  else
    counts="0 1"
  fi
  local p="${counts% *}" f="${counts#* }"
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  no_test_ran "vitest $name" "$p" "$f" && { f=1; status=1; }
  passed=$((passed + p))
  failed=$((failed + f))
  [ "$rc" -eq 0 ] || status=1
}

# run_node_tests <folder>: node's own test runner (pages that check their own
# pixels in Chromium); its TAP summary gives the counts.
run_node_tests() {
  local log="$work/node-$(basename "$1").tap"
  (cd "$pages" && node --test --test-reporter=tap "$1/") | tee "$log"
  local rc=${PIPESTATUS[0]}
  local p f
  p="$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$log" | tail -1)"
  f="$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$log" | tail -1)"
  p="${p:-0}"
  f="${f:-1}"
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  no_test_ran "node --test $1" "$p" "$f" && { f=1; status=1; }
  passed=$((passed + p))
  failed=$((failed + f))
  [ "$rc" -eq 0 ] || status=1
}

run_vitest logic
run_vitest browser --config vitest.browser.config.js
run_node_tests tests/annotation

echo "$passed passed, $failed failed"
exit "$status"
