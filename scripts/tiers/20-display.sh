# C++ tests of the GTK/X11 platform code, inside a private X session.
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
ctest_tier display "$(dirname "${BASH_SOURCE[0]}")/../xsession"
