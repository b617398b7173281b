# Sourced by scripts/e2e-build and scripts/package.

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
