#!/usr/bin/env bash
# `tarvio snip --out` of a screen that changes while it is read, with every
# core busy: the root window flips between red and blue as fast as xsetroot
# can set it, and each of ten files must show one moment of it, never part
# of one colour and part of the other.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
CONSOLE="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/apps/tarvio/tarvio"
[ -x "$CONSOLE" ] || fail "the console program is not built at $CONSOLE"
command -v xsetroot >/dev/null || fail "xsetroot is missing: install the Debian package x11-xserver-utils"
command -v node >/dev/null || fail "node is missing"

busy_cores
cd "$e2e_workdir"
(while :; do xsetroot -solid '#ff0000'; xsetroot -solid '#0000ff'; done) &
flipper=$!
busy_pids+=("$flipper")  # stopped with the busy loops should the script fail
for i in $(seq 1 10); do
  HOME="$e2e_workdir/home" "$CONSOLE" snip --out "moment-$i.png" >/dev/null || fail "snip $i failed"
done
kill "$flipper"
wait "$flipper" 2>/dev/null || true
node "$E2E_ROOT/tests/e2e/png_colours.mjs" ff0000 0000ff moment-*.png || fail "a file holds both colours"
echo "console_snip_changing_screen: ok"
