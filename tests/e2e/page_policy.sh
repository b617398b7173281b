#!/usr/bin/env bash
# The embedded print relay page, served through tarvio-app:// with its
# security policy header, runs its hashed inline script in WebKitGTK. A copy
# whose inline script was altered, served under the original's header, is
# blocked, and the page's console names the violation.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

runner="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/page_runner/page_runner"
[ -x "$runner" ] || fail "page_runner is not built at $runner"
check="$e2e_workdir/check.js"
cat >"$check" <<'JS'
window.addEventListener("load", () => {
  const ran = typeof window.injectAndPrint === "function" && window.tampered === undefined;
  document.title = ran ? "1 passed, 0 failed" : "0 passed, 1 failed";
});
JS

out="$e2e_workdir/original.log"
"$runner" --timeout 60 --init-script "$check" /print.html >"$out" 2>&1 \
  || { cat "$out" >&2; fail "the original page did not run its inline script"; }
grep -q '^title: 1 passed, 0 failed$' "$out" || { cat "$out" >&2; fail "no result title for the original"; }
if grep -q 'Content Security Policy' "$out"; then cat "$out" >&2; fail "the original page reported a violation"; fi

out="$e2e_workdir/altered.log"
status=0
"$runner" --timeout 60 --init-script "$check" \
  --replace 'window.injectAndPrint = function' 'window.injectAndPrint = window.tampered = function' \
  /print.html >"$out" 2>&1 || status=$?
[ "$status" -eq 1 ] || { cat "$out" >&2; fail "the altered page ended with status $status, not 1"; }
grep -q '^title: 0 passed, 1 failed$' "$out" || { cat "$out" >&2; fail "the altered inline script ran"; }
grep -q '^console.error: Content Security Policy: refused inline by the directive script-src' "$out" \
  || { cat "$out" >&2; fail "the console shows no policy violation"; }
echo "page_policy: ok"
