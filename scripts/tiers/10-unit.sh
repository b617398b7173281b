#!/usr/bin/env bash
# C++ unit tests: logic with fakes, no display; then the linters (naming
# scheme, ESLint). The last line sums both: "N passed, N failed".
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
log="$(mktemp)"
ctest_tier unit | tee "$log"
unit_status=${PIPESTATUS[0]}
"$(dirname "${BASH_SOURCE[0]}")/../lint" | tee -a "$log"
lint_status=${PIPESTATUS[0]}
sum_counts "$log"
rm -f "$log"
[ "$unit_status" -eq 0 ] && [ "$lint_status" -eq 0 ]
