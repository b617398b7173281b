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
  passed=$((passed + p))
  failed=$((failed + f))
  [ "$rc" -eq 0 ] || status=1
}

run_vitest logic
run_vitest browser --config vitest.browser.config.js

echo "$passed passed, $failed failed"
exit "$status"
