#!/usr/bin/env bash
# The annotation pixel checks (pages/tests/annotation/pixel.html) in
# WebKitGTK through the page runner, with canvas filters and with the filter
# attribute hidden: the same twelve checks pass as in Chromium, without page
# errors.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

runner="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/page_runner/page_runner"
[ -x "$runner" ] || fail "page_runner is not built at $runner"
for query in "" "?nofilter"; do
  out="$e2e_workdir/pixel$query.log"
  "$runner" --timeout 120 --pages-dir "$E2E_ROOT/pages" "/tests/annotation/pixel.html$query" >"$out" 2>&1 \
    || { cat "$out" >&2; fail "pixel checks failed in WebKitGTK (pixel.html$query)"; }
  grep -q '^title: 12 passed, 0 failed$' "$out" || { cat "$out" >&2; fail "unexpected result for pixel.html$query"; }
  if grep -Eq '^console\.(error|pageerror):' "$out"; then cat "$out" >&2; fail "page errors in pixel.html$query"; fi
done
echo "annotation_pixels_webkit: ok"
