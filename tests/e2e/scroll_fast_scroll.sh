#!/usr/bin/env bash
# The real-screen scrolling capture with the wheel far faster than the
# frames: the view jumps to its end between two frames, so no frame overlaps
# the one before. The capture then keeps waiting without progress (nothing
# is stitched from a guess); a stop and a copy give the first frame alone.
SCROLL_CLICK_DELAY=0 SCROLL_EXPECT=still exec bash "$(dirname "${BASH_SOURCE[0]}")/scroll_real_screen.sh"
