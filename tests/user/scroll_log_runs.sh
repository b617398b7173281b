#!/usr/bin/env bash
# A scrolling capture of a log whose runs of 160 identical lines are far
# longer than the selection: inside a run the frames fit every move by whole
# lines. The wheel is turned as someone reading turns it, in bursts with a
# pause after each; where the frames cannot tell the move, the clicks the X
# server reported can. The copied picture must be the log's strip, no line
# lost or doubled. SCROLL_BUSY=1 runs it with every core busy.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/scroll_lib.bash"

scroll_make_page log
[ "${SCROLL_BUSY:-0}" = 1 ] && busy_cores
start_app_as_user
wait_for 90 report_has '"event":"ready"' || fail "no ready event"
scroll_open_page

scroll_start_capture 40 60 700 600
scroll_wheel $(((page_height - viewport_height) / 100 + 12)) 6 0.8
wait_for 30 scroll_delivered || fail "the capture did not end by itself at the page's end"
scroll_copy_and_compare $((600 + page_height - viewport_height))
echo "scroll_log_runs: ok"
