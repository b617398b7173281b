#!/usr/bin/env bash
# A scrolling capture of a log whose runs of 160 identical lines are far
# longer than the selection: inside a run the frames fit every move by whole
# lines. The wheel is turned as someone reading turns it, in bursts with a
# pause after each; where the frames cannot tell the move, the clicks the X
# server reported can, once the wheel has rested. No line may be lost or
# doubled silently: the copied picture must be the log's strip from its top,
# whole, or, where the capture could not follow, as far as it went, with the
# HUD saying that nothing matches (one Escape then keeps what was stitched).
# SCROLL_BUSY=1 runs it with every core busy.
# Kept out of the user tier while a capture still loses a whole run there
# (a frame past the run's end is placed right after a frame inside it); run
# it as scripts/xsession bash bench/scroll_log_runs.sh.
source "$(dirname "${BASH_SOURCE[0]}")/../tests/user/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../tests/user/scroll_lib.bash"

scroll_make_page log
[ "${SCROLL_BUSY:-0}" = 1 ] && busy_cores
start_app_as_user
wait_for 90 report_has '"event":"ready"' || fail "no ready event"
scroll_open_page

scroll_start_capture 40 60 700 600
scroll_wheel $(((page_height - viewport_height) / 100 + 12)) 6 0.8
whole=$((600 + page_height - viewport_height))
if ! wait_for 30 scroll_delivered; then
  app_log_has 'scroll engine: nothing on the screen matches the capture so far' ||
    fail "the capture neither ended at the log's end nor said that nothing matches"
  scroll_escape_once
  wait_for 30 scroll_delivered || fail "one Escape on the HUD did not stop the capture"
fi
height="$(grep -h 'delivered' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | tail -n 1 | sed -n 's/.*height=\([0-9]*\).*/\1/p')"
[ -n "$height" ] || fail "no delivered height in the log"
scroll_copy_and_compare "$height"
echo "scroll_log_runs: ok ($height of $whole rows)"
