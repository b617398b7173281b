#!/usr/bin/env bash
# The console program on a real screen: a scripted snip of a rectangle to a
# file (the printed line and the pixels), and to the clipboard, which still
# serves the picture after the program has ended.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
CONSOLE="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/apps/tarvio/tarvio"
CAPTURE_DUMP="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/capture_dump/capture_dump"
[ -x "$CONSOLE" ] || fail "the console program is not built at $CONSOLE"
command -v xclip >/dev/null || fail "xclip is missing: install the Debian package xclip"

# A fine two-colour grid, so a shifted or scaled cut-out cannot match.
xsetroot -mod 7 5 -fg '#d02040' -bg '#2040d0'
cd "$e2e_workdir"
"$CAPTURE_DUMP" freeze "$e2e_workdir/screen" >/dev/null || fail "capture_dump freeze failed"
screen="$(ls "$e2e_workdir"/screen/display-*.png | head -n 1)"

# 1. To a file: the result line, then the pixels.
line="$(HOME="$e2e_workdir/home" "$CONSOLE" snip --rect 10,20,300,200 --out a.png)" || fail "snip to a file failed"
expected='{"clipboard":false,"height":200,"ok":true,"saved":"'"$e2e_workdir"'/a.png","width":300}'
[ "$line" = "$expected" ] || fail "snip printed $line, not $expected"
node "$E2E_ROOT/tests/e2e/png_rect_equal.mjs" a.png "$screen" 10 20 || fail "a.png differs from the screen at (10, 20)"

# 2. To the clipboard: the program exits at once; the picture stays.
line="$(timeout 20 env HOME="$e2e_workdir/home" "$CONSOLE" snip --rect 5,6,120,80 --clipboard)" \
  || fail "snip to the clipboard failed or did not exit"
[ "$line" = '{"clipboard":true,"height":80,"ok":true,"saved":"","width":120}' ] || fail "snip printed $line"
timeout 10 xclip -selection clipboard -t image/png -o >clip.png || fail "the clipboard holds no PNG after the program ended"
node "$E2E_ROOT/tests/e2e/png_rect_equal.mjs" clip.png "$screen" 5 6 || fail "the clipboard picture differs from the screen"
echo "console_program: ok"
