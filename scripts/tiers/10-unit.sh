# C++ unit tests: logic with fakes, no display.
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
ctest_tier unit
