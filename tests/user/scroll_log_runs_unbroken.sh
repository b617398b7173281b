#!/usr/bin/env bash
# The log of scroll_log_runs.sh, its runs of 160 identical lines far longer
# than the 600-row selection, scrolled without a pause, a click every 60 to
# 150 ms: inside a run the wheel never rests, so nothing tells how far the
# content moved, and the view leaves the run far past the last frame placed.
# No row may be lost for that: the capture either follows the log whole, or
# appends nothing past the run and says so on the HUD, and one Escape keeps
# what was stitched, every row of it the log's own, in order.
# SCROLL_BUSY=1 runs it with every core busy.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/scroll_lib.bash"

scroll_begin log

scroll_start_capture 40 60 700 600
scroll_wheel $(((page_height - viewport_height) / 100 + 8))
whole=$((600 + page_height - viewport_height))
if wait_for 20 scroll_delivered; then
  scroll_copy_and_compare "$whole"
  echo "scroll_log_runs_unbroken: ok (followed whole, $whole rows)"
  exit 0
fi
app_log_has 'scroll engine: nothing on the screen matches the capture so far' ||
  fail "the capture neither ended at the log's end nor said that nothing matches"
scroll_stop_once || fail "one Escape on the HUD did not stop the capture"
height="$(grep -h 'delivered' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | tail -n 1 | sed -n 's/.*height=\([0-9]*\).*/\1/p')"
[ -n "$height" ] || fail "no delivered height in the log"
scroll_copy_and_compare "$height"
echo "scroll_log_runs_unbroken: ok (the HUD said nothing matches; $height of $whole rows kept, exact)"
