# Shared by the tier scripts (sourced, never run as a tier itself).

# Run alone, a tier tests the release build that scripts/test makes.
: "${TARVIO_BUILD_DIR:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/release}"
export TARVIO_BUILD_DIR

# ctest_tier <label> [runner...]: runs the ctest cases with <label>, optionally
# through a runner such as scripts/with-display, and prints "N passed, N failed".
ctest_tier() {
  local label="$1"
  shift
  local log
  log="$(mktemp)"
  "$@" ctest --test-dir "$TARVIO_BUILD_DIR" -L "^${label}\$" --output-on-failure \
    --parallel "${CTEST_TIER_JOBS:-$(nproc)}" --no-tests=error 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local line total failed
  line="$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)"
  rm -f "$log"
  # A tier that ran no test has tested nothing: that is a failure too.
  if [ -z "$line" ] || [[ "$line" == *"out of 0"* ]]; then
    echo "$label: no test ran (is the build folder $TARVIO_BUILD_DIR built?)"
    echo "0 passed, 1 failed"
    return 1
  fi
  failed="$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")"
  total="$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")"
  echo "$((total - failed)) passed, $failed failed"
  return "$status"
}

# in_private_home <command…>: the command with a HOME of its own and no XDG
# folders, as a fresh account runs it: what the applications a test starts
# write for the user (recently used files, a browser's crash reports) stays
# out of the caller's home and out of the next test's. The home goes once the
# command, and whatever still runs with it, has ended.
in_private_home() {
  local home status=0
  home="$(mktemp -d)"
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR HOME="$home" "$@" || status=$?
  "$(dirname "${BASH_SOURCE[0]}")/../end-processes-using" "$home" || true
  rm -rf "$home"
  return "$status"
}

# script_tier_summary <tier> <passed> <failed>: the last line of a tier that
# runs one script per test; false when a test failed or none ran (an empty
# folder or a glob that matched nothing tests nothing).
script_tier_summary() {
  if [ $(($2 + $3)) -eq 0 ]; then
    echo "$1: no test ran"
    echo "0 passed, 1 failed"
    return 1
  fi
  echo "$2 passed, $3 failed"
  [ "$3" -eq 0 ]
}

# sum_counts <log>: adds up every "N passed, N failed" line of the log and
# prints the total in the same form.
sum_counts() {
  local passed=0 failed=0 p f
  while read -r p _ f _; do
    passed=$((passed + p))
    failed=$((failed + f))
  done < <(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$1")
  echo "$passed passed, $failed failed"
}

# build_programs <tier>: what the program-running tiers start, through the
# cached build steps scripts/test uses, so such a tier also runs alone: the
# release build (when the tier tests build/release) and the test build
# (scripts/e2e-build: loopback account service and feed, a test key). Prints
# each build's time; false (after a counted failure line) when one failed.
# Tiers started side by side build one at a time (a lock in build/): the later
# one finds the builds done and leaves the programs the earlier one tests as
# they are, as long as the sources stay as they were (the test build's
# package follows the sources: a change would have the later tier rebuild
# build/e2e under the earlier one's tests).
build_programs() {
  local root lock status
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  mkdir -p "$root/build"
  exec {lock}>>"$root/build/.tier-build.lock"
  flock "$lock"
  build_programs_locked "$1" "$root"
  status=$?
  exec {lock}>&-
  return "$status"
}

build_programs_locked() {
  local root="$2" started
  if [ "$TARVIO_BUILD_DIR" = "$root/build/release" ]; then
    started=$SECONDS
    if ! "$root/scripts/release-build" >/dev/null; then
      echo "$1: scripts/release-build failed"
      echo "0 passed, 1 failed"
      return 1
    fi
    echo "$1: release build $((SECONDS - started)) s"
  fi
  started=$SECONDS
  if ! "$root/scripts/e2e-build" >/dev/null; then
    echo "$1: scripts/e2e-build failed"
    echo "0 passed, 1 failed"
    return 1
  fi
  echo "$1: test build $((SECONDS - started)) s"
}
