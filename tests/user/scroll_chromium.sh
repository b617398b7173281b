#!/usr/bin/env bash
# A scrolling capture of a long page in a real Chromium window, made as a
# user makes it on a busy machine: every core busy, F1, a drag over the page,
# the toolbar's scroll button, then the mouse wheel clicked down to the page's
# end 60 to 150 ms apart with Chromium's smooth scrolling on, and one Escape
# on the HUD to copy once the capture ends by itself. The page repeats the
# same text line in runs under coloured headings. The copied picture must be
# the page's strip under the selection from its first row to the page's end,
# pixel for pixel, as Chromium renders the whole page without a window: no
# row lost or doubled, no seam.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/scroll_lib.bash"

scroll_begin plain 1

# 700 × 600 of the page at (40, 60), dragged at a hand's pace.
scroll_start_capture 40 60 700 600
scroll_wheel $(((page_height - viewport_height) / 100 + 12))
wait_for 30 scroll_delivered || fail "the capture did not end by itself at the page's end"
scroll_copy_and_compare $((600 + page_height - viewport_height))
echo "scroll_chromium: ok"
