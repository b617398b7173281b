#!/usr/bin/env bash
# A scrolling capture of a page under a fixed 56 px header bar with a fixed
# round button near the view's bottom, as most sites have: the selection
# covers the whole view, bars included. The copied picture must be the page
# as Chromium renders it whole without a window: the header once at the top,
# the button once over the page's last rows, every row of the page between
# exactly once. SCROLL_BUSY=1 runs it with every core busy.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/scroll_lib.bash"

scroll_begin fixed

scroll_start_capture 40 0 700 "$viewport_height"
scroll_wheel $(((page_height - viewport_height) / 100 + 12))
wait_for 30 scroll_delivered || fail "the capture did not end by itself at the page's end"
scroll_copy_and_compare "$page_height"
echo "scroll_fixed_bands: ok"
