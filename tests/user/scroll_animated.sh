#!/usr/bin/env bash
# A scrolling capture of a page that animates inside the selection: spinners,
# pulsing bars and a focused field whose caret blinks, one row of them every
# twelve lines. What changes by itself shows another moment than Chromium's
# whole-page rendering and is left out of the comparison; every other pixel
# must be the page's, no row lost, doubled or torn. SCROLL_BUSY=1 runs it with
# every core busy.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/scroll_lib.bash"

scroll_begin animated

scroll_start_capture 0 60 740 600
scroll_wheel $(((page_height - viewport_height) / 100 + 12))
# The capture ends by itself once the page stands still but for what
# animates; where a busy machine keeps it from seeing that, the user stops it
# with Escape, and the result must be the same.
if ! wait_for 30 scroll_delivered; then
  echo "the capture did not end by itself at the page's end: stopped with Escape"
  scroll_stop_once || fail "neither the page's end nor Escape ended the capture"
fi
scroll_copy_and_compare $((600 + page_height - viewport_height))
echo "scroll_animated: ok"
