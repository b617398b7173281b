#!/usr/bin/env bash
# A scrolling capture of numbered lines over a photo-like background that
# stays put while the text moves (background-attachment: fixed): no row of
# one frame is any row of the next, since the text moved and the background
# did not, so the move must be read from the text. The copied picture must
# hold the page's text exactly, every row once and in order, with
# background where the page shows only background (scroll_compare_backdrop.mjs
# tells why the background itself cannot be compared with a whole-page
# rendering). SCROLL_BUSY=1 runs it with every core busy.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/scroll_lib.bash"

scroll_begin backdrop
for plain in flat-white flat-black; do
  node "$scroll_here/scroll_truth.mjs" "$e2e_workdir/page.html" "$e2e_workdir/$plain.png" "$plain" ||
    fail "the page could not be rendered whole over a plain background"
done

scroll_start_capture 40 60 700 600
scroll_wheel $(((page_height - viewport_height) / 100 + 12))
wait_for 30 scroll_delivered || fail "the capture did not end by itself at the page's end"
scroll_copy_once
grep -h 'scroll session\|scroll engine' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | tail -n 4 | sed 's/^/  /'
node "$scroll_here/scroll_compare_backdrop.mjs" "$e2e_workdir/clip.png" "$e2e_workdir/flat-white.png" \
  "$e2e_workdir/flat-black.png" "$sel_x" "$sel_y" "$sel_w" $((600 + page_height - viewport_height)) ||
  fail "the copied picture does not hold the page's text row for row"
echo "scroll_fixed_backdrop: ok"
