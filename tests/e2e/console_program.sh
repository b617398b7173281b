#!/usr/bin/env bash
# The console program on a real screen: a scripted snip of a rectangle to a
# file (the printed line and the pixels), and to the clipboard, which still
# serves the picture after the program has ended from a child that keeps none
# of the caller's files or folder; then `tarvio pin FILE`
# handed to a running tarvio_app (not in test mode), which pins the picture.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
CONSOLE="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/apps/tarvio/tarvio"
CAPTURE_DUMP="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/capture_dump/capture_dump"
[ -x "$CONSOLE" ] || fail "the console program is not built at $CONSOLE"
command -v xclip >/dev/null || fail "xclip is missing: install the Debian package xclip"

# A fine two-colour grid, so a shifted or scaled cut-out cannot match.
xsetroot -mod 7 5 -fg '#d02040' -bg '#2040d0'
cd "$e2e_workdir"
mkdir -p "$e2e_workdir/screen"
"$CAPTURE_DUMP" freeze "$e2e_workdir/screen" >/dev/null || fail "capture_dump freeze failed"
screen="$(ls "$e2e_workdir"/screen/display-*.png | head -n 1)"

# 1. To a file: the result line, then the pixels.
line="$(HOME="$e2e_workdir/home" "$CONSOLE" snip --rect 10,20,300,200 --out a.png)" || fail "snip to a file failed"
expected='{"clipboard":false,"height":200,"ok":true,"saved":"'"$e2e_workdir"'/a.png","width":300}'
[ "$line" = "$expected" ] || fail "snip printed $line, not $expected"
node "$E2E_ROOT/tests/e2e/png_rect_equal.mjs" a.png "$screen" 10 20 || fail "a.png differs from the screen at (10, 20)"

# 2. To the clipboard: the program exits at once; the picture stays. It is
# started from a folder of its own with a file open on descriptor 7, which the
# serving child that outlives it must not keep.
mkdir -p caller
marker="tarvio-console-$$-$RANDOM"
line="$(cd caller && exec 7>held.txt &&
  timeout 20 env HOME="$e2e_workdir/home" CONSOLE_TEST_MARK="$marker" "$CONSOLE" snip --rect 5,6,120,80 --clipboard)" \
  || fail "snip to the clipboard failed or did not exit"
[ "$line" = '{"clipboard":true,"height":80,"ok":true,"saved":"","width":120}' ] || fail "snip printed $line"
timeout 10 xclip -selection clipboard -t image/png -o >clip.png || fail "the clipboard holds no PNG after the program ended"
node "$E2E_ROOT/tests/e2e/png_rect_equal.mjs" clip.png "$screen" 5 6 || fail "the clipboard picture differs from the screen"
server=""
for environ in /proc/[0-9]*/environ; do
  if grep -qzx "CONSOLE_TEST_MARK=$marker" "$environ" 2>/dev/null; then
    server="$(basename "$(dirname "$environ")")"
  fi
done
[ -n "$server" ] || fail "no process serves the clipboard after the program ended"
[ "$(readlink "/proc/$server/cwd")" = / ] || fail "the serving child works in $(readlink "/proc/$server/cwd"), not /"
# Standard input and output on /dev/null, and its own X connection: nothing else.
held="$(for fd in /proc/"$server"/fd/*; do readlink "$fd"; done | sort)"
sockets="$(grep -c '^socket:' <<<"$held" || true)"
others="$(grep -v -e '^socket:' -e '^/dev/null$' <<<"$held" || true)"
[ "$sockets" = 1 ] && [ -z "$others" ] || fail "the serving child holds: $(tr '\n' ' ' <<<"$held")"
# 3. pin FILE: the picture goes to the clipboard, the running instance takes
# the command over and pins it; the console program exits 0.
start_app_outside_test_mode
wait_for 60 report_has '"event":"ready"' || fail "tarvio_app reported no ready event"
timeout 30 env "${app_env[@]}" "$CONSOLE" pin a.png || fail "tarvio pin a.png did not exit 0"
wait_for 30 report_has '"event":"pin-created"' || fail "the running instance made no pin"
pin_host_shown() { xdotool search --onlyvisible --name '^pin-host$' >/dev/null 2>&1; }
wait_for 30 pin_host_shown || fail "no pin window is shown"
echo "console_program: ok"
