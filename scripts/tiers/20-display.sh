#!/usr/bin/env bash
# C++ tests of the GTK/X11 platform code, inside a private X session.
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
# One case at a time: the cases share one X server, and a window that takes
# the focus in one case would steal the keys another case types.
CTEST_TIER_JOBS=1
# What GTK writes for the user (recently used files) goes to a home of the
# tier's own, never the caller's.
ctest_tier display in_private_home "$(dirname "${BASH_SOURCE[0]}")/../xsession"
