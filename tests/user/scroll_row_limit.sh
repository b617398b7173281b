#!/usr/bin/env bash
# A scrolling capture of a page longer than the capture's row limit: the
# capture ends at the limit by itself, says so, and is delivered like any
# other: one Escape copies it, and its rows are the page's, exactly, up to
# the limit.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/scroll_lib.bash"

scroll_make_page long
start_app_as_user
wait_for 90 report_has '"event":"ready"' || fail "no ready event"
scroll_open_page

scroll_start_capture 40 60 700 600
scroll_wheel $((16384 / 100 + 12))
wait_for 30 app_log_has 'terminal step, delivered partial' || fail "the capture did not stop at the row limit"
app_log_has '"kind":"MaxLength"' || app_log_has 'MaxLength' || fail "the capture ended, but not at the row limit"
scroll_copy_and_compare 16384
echo "scroll_row_limit: ok"
