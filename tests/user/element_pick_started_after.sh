#!/usr/bin/env bash
# Qt 5, Qt 6 and Chromium look at the accessibility switch once, as they
# start. On a fresh desktop, where the switch is off, the real program
# (outside test mode) switches it on as it starts, so windows of these
# toolkits started after it, and before its first snip, offer their buttons
# at their place: F1, real X input; each button is the element under the
# click where it is drawn, and Enter copies exactly the Qt 5 button. When the
# program ends (SIGTERM) the switch is off again, as the user had it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}"
CAPTURE_DUMP="$BUILD/tools/capture_dump/capture_dump"
[ -x "$CAPTURE_DUMP" ] || fail "capture_dump is not built at $CAPTURE_DUMP"
for need in xdotool:xdotool jq:jq xclip:xclip node:nodejs dbus-send:dbus; do
  command -v "${need%%:*}" >/dev/null || fail "${need%%:*} is missing: install the Debian package ${need#*:}"
done
[ -x /usr/bin/chromium ] || fail "/usr/bin/chromium is missing: install the Debian package chromium"
/usr/bin/python3 -c 'import PyQt5.QtWidgets' 2>/dev/null || fail "PyQt5 is missing: install the Debian package python3-pyqt5"
/usr/bin/python3 -c 'import PyQt6.QtWidgets' 2>/dev/null || fail "PyQt6 is missing: install the Debian package python3-pyqt6"

fresh_accessibility_switch
accessibility_switch_is false || fail "the accessibility switch is not off on a fresh desktop (package at-spi2-core)"

start_app_as_user
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
wait_for 20 accessibility_switch_is true || fail "the program did not switch the accessibility switch on"

others=()
stop_others() {
  kill "${others[@]}" 2>/dev/null || true
  wait "${others[@]}" 2>/dev/null || true
  # Chromium's helper processes may still write into its profile for a moment.
  for _ in $(seq 1 50); do rm -rf "$e2e_workdir/chromium" 2>/dev/null && break; sleep 0.1; done
}
trap 'stop_others; e2e_cleanup' EXIT
for toolkit in qt5:60 qt6:520; do
  /usr/bin/python3 "$E2E_ROOT/tests/user/toolkit_window.py" "${toolkit%%:*}" "$e2e_workdir/${toolkit%%:*}.json" \
    "${toolkit#*:}" 100 >"$e2e_workdir/${toolkit%%:*}.log" 2>&1 &
  others+=($!)
done
# The page's button is the only magenta of the screen.
cat >"$e2e_workdir/page.html" <<'HTML'
<!doctype html><title>chromium-test-window</title><body style="margin:0;background:#fff">
<button style="position:absolute;left:110px;top:70px;width:200px;height:80px;border:none;background:rgb(200,0,200)">Press me</button>
HTML
# Chromium publishes a page's elements only with this switch (see README).
# Its temporary folder inside the work folder puts every one of its
# processes in reach of the clean-up, which ends them before the folder goes.
mkdir -p "$e2e_workdir/tmp"
TMPDIR="$e2e_workdir/tmp" /usr/bin/chromium --no-sandbox --test-type --user-data-dir="$e2e_workdir/chromium" --no-first-run \
  --password-store=basic --disable-background-networking --disable-component-update \
  --force-renderer-accessibility --window-position=980,100 --window-size=420,260 \
  --app="file://$e2e_workdir/page.html" >"$e2e_workdir/chromium.log" 2>&1 &
others+=($!)
for toolkit in qt5 qt6; do
  wait_for 60 test -s "$e2e_workdir/$toolkit.json" || fail "the $toolkit window did not show: $(cat "$e2e_workdir/$toolkit.log")"
done
xdotool mousemove 300 900
mkdir -p "$e2e_workdir/before"
page_drawn() {
  "$CAPTURE_DUMP" freeze "$e2e_workdir/before" >/dev/null 2>&1 &&
    node "$E2E_ROOT/tests/user/colour_box.mjs" "$(ls "$e2e_workdir"/before/display-*.png | head -1)" 200 0 200 >/dev/null
}
wait_for 90 page_drawn || fail "Chromium did not show its page: $(tail -n 5 "$e2e_workdir/chromium.log")"
sleep 2  # the page has been on the screen a moment, as when a user reaches for the hotkey
"$CAPTURE_DUMP" freeze "$e2e_workdir/before" || fail "capture_dump freeze failed"
screen_png="$(ls "$e2e_workdir"/before/display-*.png | head -1)"
read -r mx my mw mh < <(node "$E2E_ROOT/tests/user/colour_box.mjs" "$screen_png" 200 0 200) || fail "no magenta button"

snip_by_hotkey

trees() { jq -s '[.[] | select(.name == "perf") | .detail.trees // 0] | max // 0' "$e2e_workdir/report.jsonl" 2>/dev/null; }
probes() { count_of '"name":"automation-click-probe"'; }
# pick NAME X Y W H: hovers the button's centre as a hand does, waits for
# the window's tree, clicks, and fails unless the button is among the
# smallest elements under the click (its label may share its box), within a
# pixel of its drawn place.
px=300
py=900
pick() {
  local name="$1" x="$2" y="$3" w="$4" h="$5" cx cy had before probe
  cx=$((x + w / 2))
  cy=$((y + h / 2))
  had="$(trees)"
  hand_move "$px" "$py" "$cx" "$cy"
  px=$cx
  py=$cy
  more_trees() { [ "$(trees)" -gt "$had" ]; }
  wait_for 30 more_trees || fail "$name: the overlay got no element tree"
  before="$(probes)"
  xdotool mousemove "$cx" "$cy" mousedown 1 sleep 0.1 mouseup 1
  new_probe() { [ "$(probes)" -gt "$before" ]; }
  wait_for 10 new_probe || fail "$name: no click probe"
  probe="$(grep '"name":"automation-click-probe"' "$e2e_workdir/report.jsonl" | tail -n 1)"
  jq -e --argjson x "$x" --argjson y "$y" --argjson w "$w" --argjson h "$h" '.detail.covering as $c |
      [$c[] | select(.w * .h == $c[0].w * $c[0].h)] | any(.t == "ControlType.Button" and
      (.x - $x | fabs) <= 1 and (.y - $y | fabs) <= 1 and (.w - $w | fabs) <= 1 and (.h - $h | fabs) <= 1)' \
    <<<"$probe" >/dev/null ||
    fail "$name: the button at $x,$y ${w}x$h is not the element under the click: $probe"
}
pick chromium "$mx" "$my" "$mw" "$mh"
xdotool click 3  # drops the selection the click made
for toolkit in qt6 qt5; do
  read -r bx by bw bh < <(jq -r '.button | "\(.x) \(.y) \(.width) \(.height)"' "$e2e_workdir/$toolkit.json")
  pick "$toolkit" "$bx" "$by" "$bw" "$bh"
  [ "$toolkit" = qt5 ] || xdotool click 3
done
xdotool key Return
expect_copied "$bw" "$bh" "$screen_png" "$bx" "$by"

# The program's end puts the user's value back.
kill -TERM "$app_pid"
wait "$app_pid" || true
app_pid=""
accessibility_switch_is false || fail "the switch is still on after the program ended"
echo "element_pick_started_after: ok"
