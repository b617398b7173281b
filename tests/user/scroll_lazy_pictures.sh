#!/usr/bin/env bash
# A scrolling capture of a page whose pictures load as they come into view,
# as news, shop and documentation pages do: a grey placeholder shows until
# 200 ms after the picture first showed in the window, then the picture. The
# selection covers the whole view, so placeholders are stitched at its bottom
# and swapped while they are still in view. The copied picture must be the
# page as Chromium renders it whole with every picture loaded: no placeholder
# left, no row lost or doubled. SCROLL_BUSY=1 runs it with every core busy.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/scroll_lib.bash"

scroll_begin "${SCROLL_PICTURES:-lazy}"

scroll_start_capture 40 0 700 "$viewport_height"
scroll_wheel $(((page_height - viewport_height) / 100 + 12))
wait_for 30 scroll_delivered || fail "the capture did not end by itself at the page's end"
app_log_has 'scroll engine: nothing on the screen matches the capture so far' &&
  fail "the HUD said for a while that nothing matches the capture"
scroll_copy_and_compare "$page_height"
echo "scroll_lazy_pictures (${SCROLL_PICTURES:-lazy}): ok"
