#!/usr/bin/env bash
# A scrolling capture of a log whose runs of 160 identical lines (3,200 rows)
# are far longer than the 600-row selection: inside a run every picture at a
# whole line looks like every other, so the frames cannot tell how far the
# content moved. The wheel is turned as someone reading turns it, four clicks
# 60 to 150 ms apart and a pause; the clicks the X server reports, once the
# wheel has rested, place the view. The copied picture must be the log's
# strip from its top, every row once. A capture that cannot follow appends
# nothing and says so on the HUD: that fails here too, with what it kept.
# SCROLL_BUSY=1 runs it with every core busy.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/scroll_lib.bash"

scroll_begin log

scroll_start_capture 40 60 700 600
scroll_wheel $(((page_height - viewport_height) / 100 + 8)) 4 1.0
whole=$((600 + page_height - viewport_height))
if ! wait_for 30 scroll_delivered; then
  app_log_has 'scroll engine: nothing on the screen matches the capture so far' ||
    fail "the capture neither ended at the log's end nor said that nothing matches"
  scroll_stop_once || fail "one Escape on the HUD did not stop the capture"
  height="$(grep -h 'delivered' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | tail -n 1 | sed -n 's/.*height=\([0-9]*\).*/\1/p')"
  scroll_copy_and_compare "$height"
  fail "the capture lost the log inside a run and said so on the HUD ($height of $whole rows kept, exact)"
fi
app_log_has 'scroll engine: nothing on the screen matches the capture so far' &&
  echo "the HUD said for a while that nothing matches"
scroll_copy_and_compare "$whole"
echo "scroll_log_runs: ok ($whole rows)"
