#!/usr/bin/env bash
# The snip as a user meets it: the real program outside test mode, with the
# pages built into it and no rendering switch, the keyboard focus on another
# application's window, real X input only and never a click before a key.
#  1. F1: from the key press until the dimmed frozen screen is up, the root
#     window (sampled every 100 ms) never shows a black frame; Escape then
#     reaches the overlay (the snip ends) and not the other window.
#  2. F1 again: a drag from (100, 100) to (400, 300) and Enter put that
#     rectangle of the screen on the clipboard, pixel for pixel.
#  3. The program's own process holds no GL driver; its web processes hold
#     its module.
#  4. As 1, with every core busy.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/tray_helpers.bash"
build="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}"
CAPTURE_DUMP="$build/tools/capture_dump/capture_dump"
PROBE="$build/tools/snip_probe/snip_probe"
need_tool xsetroot x11-xserver-utils
need_tool xdpyinfo x11-utils
need_tool xclip xclip
need_tool xdotool xdotool
need_tool node nodejs
need_tool jq jq
[ -x "$PROBE" ] || fail "snip_probe is not built at $PROBE"

read -r W H < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
# A patterned root, photographed before any snip.
xsetroot -mod 7 5 -fg '#d03010' -bg '#1040c0'
mkdir -p "$e2e_workdir/before"
"$CAPTURE_DUMP" freeze "$e2e_workdir/before" || fail "capture_dump freeze failed"
id="$("$CAPTURE_DUMP" monitors | jq -r '[.[] | select(.x == 0 and .y == 0)][0].id')"

start_app_outside_test_mode TARVIO_PAGES_DIR=
wait_for 60 report_has '"event":"ready"' || fail "no ready event"

# Another application holds the focus and logs every key that reaches it.
"$PROBE" hold-focus >"$e2e_workdir/holder.log" 2>&1 &
holder_pid=$!
trap 'kill "$holder_pid" 2>/dev/null || true; e2e_cleanup' EXIT
holder_window() { xdotool search --onlyvisible --name '^focus-holder$' 2>/dev/null | head -1; }
wait_for 20 holder_window >/dev/null || fail "the focus-holder window never showed"
focus_on_holder() {
  local w
  w="$(holder_window)"
  xdotool windowactivate "$w" 2>/dev/null || true
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$w" ]
}
holder_got() { grep -q "^key $1\$" "$e2e_workdir/holder.log"; }

# The pointer waits in the top-right corner and the shortcut panel sits bottom
# left: the page draws its own panels there, so those areas are not judged.
exclude=(--exclude "$((W - 520)),0,520,420" --exclude "0,$((H - 420)),560,420")
snip_until_painted() {  # snip_until_painted ROUND: F1, then the reveal sampled
  xdotool mousemove $((W - 20)) 20
  wait_for 20 focus_on_holder || fail "round $1: the focus-holder window did not take the focus"
  "$PROBE" watch --key F1 --every 100 --timeout 30000 "${exclude[@]}" >"$e2e_workdir/watch-$1.json" \
    || fail "round $1: the dimmed frozen screen never came up: $(cat "$e2e_workdir/watch-$1.json")"
  jq -e '.blackFrames == 0' "$e2e_workdir/watch-$1.json" >/dev/null \
    || fail "round $1: black frames before the frozen screen: $(cat "$e2e_workdir/watch-$1.json")"
  wait_for 10 overlay_mapped || fail "round $1: no visible overlay window"
}

# 1. Escape ends the snip without a click.
snip_until_painted 1
xdotool key Escape
wait_for 10 overlay_gone || fail "Escape did not end the snip (the overlay has no keyboard focus)"
holder_got Escape && fail "Escape reached the other application's window"

# 2. Drag and Enter copy the rectangle.
snip_until_painted 2
"$PROBE" drag 100 100 400 300 --rate 50 --seconds 1
wait_for 10 report_has '"name":"mouseup"' || fail "no renderer-input line for the release"
xdotool key Return
clip_png() { xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip.png" 2>/dev/null && [ -s "$e2e_workdir/clip.png" ]; }
wait_for 30 clip_png || fail "no PNG on the clipboard (Enter did not reach the overlay?)"
holder_got Return && fail "Enter reached the other application's window"
size="$(od -An -tu1 -j16 -N8 "$e2e_workdir/clip.png" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}')"
[ "$size" = "300x200" ] || fail "clipboard PNG is $size, expected 300x200"
node "$E2E_ROOT/tests/e2e/png_rect_equal.mjs" "$e2e_workdir/clip.png" "$e2e_workdir/before/display-$id.png" 100 100 \
  || fail "clipboard pixels differ from the screen before the snip"
wait_for 10 overlay_gone || fail "the overlay stayed after Enter"

# Its views paint without GL: the program's own process holds no GL driver,
# and its web processes carry its module (which gives a closed page's memory
# back).
app_maps="$(cat "/proc/$app_pid/maps")" || fail "cannot read the program's memory map"
grep -E '/dri/|libLLVM' <<<"$app_maps" && fail "the program's own process loaded a GL driver"
web_pids="$(pgrep -P "$app_pid" -x WebKitWebProces || true)"
[ -n "$web_pids" ] || fail "no web process of the program"
for web_pid in $web_pids; do
  grep -q '/tarvio_web_process\.so$' "/proc/$web_pid/maps" || fail "web process $web_pid runs without the program's module"
done

# 4. With every core busy the reveal takes longer, and is still never black.
busy_pids=()
stop_busy() {  # a bare wait would wait for the program too
  [ "${#busy_pids[@]}" -gt 0 ] || return 0
  kill "${busy_pids[@]}" 2>/dev/null || true
  wait "${busy_pids[@]}" 2>/dev/null || true
  busy_pids=()
}
trap 'stop_busy; kill "$holder_pid" 2>/dev/null || true; e2e_cleanup' EXIT
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  busy_pids+=($!)
done
snip_until_painted 4
stop_busy
xdotool key Escape
wait_for 10 overlay_gone || fail "round 4: Escape did not end the snip"
echo "snip_as_a_user: ok"
