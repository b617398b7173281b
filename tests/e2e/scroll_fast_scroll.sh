#!/usr/bin/env bash
# The real-screen scrolling capture with the wheel far faster than the
# frames: the view jumps to its end between two frames, so no frame overlaps
# the one before (a frame may still catch the view mid-way). Frames without
# overlap are never stitched from a guess: the capture keeps waiting, a stop
# and a copy give what was matched, a true prefix of the picture's strip.
SCROLL_CLICK_DELAY=0 SCROLL_EXPECT=still exec bash "$(dirname "${BASH_SOURCE[0]}")/scroll_real_screen.sh"
