#!/usr/bin/env bash
# The first frame of a scrolling capture on a machine with two busy loops per
# core: the overlays, their selection frame and panels, take long to leave
# the screen, and the page under them long to repaint. The first frame must
# hold nothing of the program's windows: Escape stops the capture without a
# turn of the wheel, a second Escape copies it, and the picture must be the
# page's strip under the selection, exactly.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/scroll_lib.bash"

scroll_begin plain 2

scroll_start_capture 40 60 700 600
sleep 1
scroll_escape_once
wait_for 30 app_log_has 'scroll session: manual stop delivered' || fail "one Escape on the HUD did not stop the capture"
scroll_copy_and_compare 600
echo "scroll_first_frame_busy: ok"
