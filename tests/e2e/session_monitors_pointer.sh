#!/usr/bin/env bash
# In a session with several monitors the screen spans all of them, and real
# pointer input reaches each one (tests drive overlays on every display with
# xdotool). Runs itself again inside an Xorg session with two monitors.
if [ -z "${TARVIO_MONITORS:-}" ]; then
  export TARVIO_MONITORS="1280x720+0+0,1024x768+1280+0"
  exec "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xsession" bash "${BASH_SOURCE[0]}"
fi
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need() { command -v "$1" >/dev/null || fail "$1 is missing: install the Debian package $2"; }
need xdotool xdotool
need xdpyinfo x11-utils

dimensions="$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*x[0-9]*\) pixels.*/\1/p')"
[ "$dimensions" = "2304x768" ] || fail "the screen is $dimensions, not the monitors' bounding box 2304x768"
for point in "640 360" "1792 384" "2303 767" "1280 0"; do
  read -r x y <<<"$point"
  xdotool mousemove "$x" "$y"
  at="$(xdotool getmouselocation --shell | sed -n 's/^[XY]=//p' | paste -sd' ')"
  [ "$at" = "$x $y" ] || fail "the pointer moved to ($x, $y) landed at ($at)"
done
echo "session_monitors_pointer: ok"
