# Sourced by scripts/release-build, scripts/e2e-build and scripts/package.

# install_targets <build dir>: the install's targets that the build defines
# (the OCR runtime's only where the runtime was found), one a line. The
# target list is read whole first: a grep -q on the pipe could end cmake with
# SIGPIPE at its first match, and pipefail would then drop the target.
install_targets() {
  local known target
  known="$(cmake --build "$1" --target help)"
  for target in tarvio_app tarvio tarvio_uia_helper ocr_runtime_library; do
    if grep -q "^$target:" <<<"$known"; then echo "$target"; fi
  done
}

# use_compiler_cache <source root>: every build of this tree compiles through
# ccache when it is installed (scripts/setup installs it). The release build
# and the test build (build/e2e) differ in one generated file and one define:
# with the cache, the second build compiles only those. Paths are hashed
# relative to the source root, so two build folders at the same depth share
# every entry. Sets compiler_cache_flags for cmake's configure step.
use_compiler_cache() {
  compiler_cache_flags=()
  command -v ccache >/dev/null || return 0
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$1}"
  compiler_cache_flags=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}
