# A pin as a user makes and handles it, on the desktop the calling script
# names (sourced by tests/user/pin_*_desktop.sh): pin_on_desktop <compositor>,
# where <compositor> is "none" (openbox alone, as scripts/xsession runs it),
# "xcompmgr" or "picom" (started beside openbox before the program).
#
# F1, a drag and Enter copy (100, 100) 300×200 of a window, which then
# closes; F3 pins the copy over its place. The pin shows at once with an
# edge of its own and takes the keys without a click ("1" rotates it); a
# click on a corner of the rotated picture reaches the pin and one beside it,
# inside its old box, reaches the window beneath. Then it is dragged 150 px
# down, its menu opens and closes, the wheel zooms it and Ctrl+wheel takes
# one opacity step: where the screen composites the pin visibly changes,
# elsewhere a note says why it cannot. The screen then shows nothing of the
# pin or its menu outside the pin's present drawn box; Alt+Shift+X leaves the
# magnifier off while Alt alone shows it. Prints how long the pin took to
# show after F3, once on this machine as it is and once with every core busy
# (measured, not asserted). Last, the compositing manager stops (or one
# starts on the plain desktop) while the pin shows, and the pin follows:
# an opacity step shows only where the screen composites.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}"
CAPTURE_DUMP="$BUILD/tools/capture_dump/capture_dump"
PROBE="$BUILD/tools/snip_probe/snip_probe"
SUBJECT="$BUILD/tools/uia_test_window/uia_test_window"
for tool in xsetroot:x11-xserver-utils xdotool:xdotool xev:x11-utils xwininfo:x11-utils node:nodejs jq:jq \
  python3:python3; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} missing: install ${tool#*:}"
done
[ -x "$CAPTURE_DUMP" ] || fail "capture_dump is not built at $CAPTURE_DUMP"
[ -x "$PROBE" ] || fail "snip_probe is not built at $PROBE"
[ -x "$SUBJECT" ] || fail "uia_test_window is not built at $SUBJECT"
OUTSIDE="$E2E_ROOT/tests/user/png_outside_box.mjs"

root_shot() { # root_shot <name>: the display at (0, 0) as $e2e_workdir/<name>.png
  rm -rf "$e2e_workdir/shot" && mkdir -p "$e2e_workdir/shot"
  "$CAPTURE_DUMP" freeze "$e2e_workdir/shot" >/dev/null || fail "capture_dump freeze failed"
  mv "$e2e_workdir/shot/display-$display_id.png" "$e2e_workdir/$1.png"
  if [ -n "${PIN_USER_SHOTS:-}" ]; then mkdir -p "$PIN_USER_SHOTS" && cp "$e2e_workdir/$1.png" "$PIN_USER_SHOTS/"; fi
}
host_id() { xdotool search --onlyvisible --name '^pin-host$' 2>/dev/null | head -n 1; }
host_visible() { [ -n "$(host_id)" ]; }
host_gone() { ! host_visible; }
host_has_alpha() { xwininfo -id "$(host_id)" 2>/dev/null | grep -q 'Depth: 32'; }
subject_shown() { xdotool search --onlyvisible --name '^uia-test-window$' >/dev/null 2>&1; }
subject_gone() { ! subject_shown; }
# pin_shows <label>: F3, then the time until the pin's box on screen changed
# (the desktop under it is a plain colour, the pin the window it copied).
pin_shows() {
  local line
  line="$("$PROBE" watch --key F3 --until change --panel 100,100,300,200 --timeout 30000)" \
    || fail "the pin did not show within 30 s of F3 ($1): $line"
  echo "pin shown after F3 ($1): $(jq -r '.panelMs' <<<"$line") ms (host window mapped at $(jq -r '.mappedMs' <<<"$line") ms)"
}
# changed_pixels <a> <b> <x,y,w,h>: how many pixels of the region differ.
changed_pixels() {
  local out
  out="$(node "$OUTSIDE" "$e2e_workdir/$1.png" "$e2e_workdir/$2.png" "$3")" && { echo 0; return; }
  echo "${out%% *}"
}
# hover <x> <y>: the pointer comes to rest there as a hand brings it, so the
# pin host window takes it.
hover() { xdotool mousemove $(($1 + 5)) $(($2 + 5)) sleep 0.3 mousemove "$1" "$2" sleep 0.5; }
# opacity_step <x> <y>: one Ctrl+wheel notch down over the pin.
opacity_step() { hover "$1" "$2"; xdotool keydown ctrl click 5 keyup ctrl; }
# opacity_shows <before-shot> <after-shot> <x,y,w,h>: Ctrl+wheel at the middle
# of the region lowers the pin's opacity, and most of its pixels change.
opacity_shows() {
  local x y w h transforms changed
  IFS=, read -r x y w h <<<"$3"
  transforms="$(count_of '"event":"shared-pin-transform"')"
  root_shot "$1"
  opacity_step $((x + w / 2)) $((y + h / 2))
  wait_for 10 more_than '"event":"shared-pin-transform"' "$transforms" || fail "Ctrl+wheel took no opacity step ($2)"
  sleep 1
  root_shot "$2"
  changed="$(changed_pixels "$1" "$2" "$3")"
  [ "$changed" -ge $((w * h / 2)) ] || fail "the opacity step changed $changed of $((w * h)) pixels of the pin ($2)"
}
# opacity_refused <shot> <x> <y>: where the screen cannot blend, Ctrl+wheel
# takes no step and a note beside the pointer says why.
opacity_refused() {
  local transforms
  transforms="$(count_of '"event":"shared-pin-transform"')"
  root_shot "$1-before"
  opacity_step "$2" "$3"
  sleep 1.5
  more_than '"event":"shared-pin-transform"' "$transforms" && fail "an opacity step was taken on a screen that cannot blend ($1)"
  root_shot "$1"
  [ "$(changed_pixels "$1-before" "$1" "$(($2 + 12)),$(($3 + 16)),200,30")" -gt 200 ] \
    || fail "no note beside the pointer tells why the opacity step was not taken ($1)"
}

beneath_pid=""
subject_pid=""
pin_on_desktop() {
  local compositor="$1" edge
  xsetroot -mod 7 5 -fg '#d03010' -bg '#1040c0'
  [ "$compositor" = none ] || start_compositor "$compositor"
  display_id="$("$CAPTURE_DUMP" monitors | jq -r '[.[] | select(.x == 0 and .y == 0)][0].id')"
  start_app_as_user
  wait_for 60 report_has '"event":"ready"' || fail "no ready event"
  # The settings window opens at start outside test mode; its page has loaded.
  wait_for 90 report_has '"name":"about-view"' || fail "the settings page did not load"

  # What is pinned: a window (the desktop picture shows only without a
  # compositor), gone before the pin shows.
  "$SUBJECT" "$e2e_workdir/subject.json" 60 60 400 300 >/dev/null 2>&1 &
  subject_pid=$!
  trap 'kill $subject_pid 2>/dev/null || true; e2e_cleanup' EXIT
  wait_for 20 subject_shown || fail "the window to pin did not appear"
  sleep 0.5
  snip_copy 100 100 400 300
  kill "$subject_pid"
  wait_for 10 subject_gone || fail "the pinned window did not close"
  xsetroot -solid '#204060'
  sleep 0.5
  root_shot desktop

  pin_shows "this machine as it is"
  grep '"event":"pin-created"' "$e2e_workdir/report.jsonl" | grep -q '"placement":"capture"' \
    || fail "the pin was not placed over its capture"
  wait_for 10 host_visible || fail "no pin-host window"

  # A pin made in place shows an edge: the row just above it is not desktop.
  # The probe saw the pin's first pixels; a compositing manager may show the
  # rest a frame or two later.
  edge_shows() {
    root_shot created
    edge="$(changed_pixels desktop created 110,99,280,1)"
    [ "$edge" -ge 270 ]
  }
  wait_for 3 edge_shows || fail "the pin has no visible edge above it ($edge of 280 pixels differ from the desktop)"

  # Its keys work without a click: "1" turns it a quarter clockwise, to the
  # 200×300 box at (150, 50).
  xdotool key 1
  wait_for 10 more_than '"event":"shared-pin-transform"' 0 || fail "\"1\" did not reach the new pin: it has no focus"

  xev -geometry 300x300+20+120 -name beneath -event button >"$e2e_workdir/beneath.log" 2>&1 &
  beneath_pid=$!
  trap 'kill $beneath_pid 2>/dev/null || true; e2e_cleanup' EXIT
  beneath_mapped() { xdotool search --onlyvisible --name '^beneath$' >/dev/null 2>&1; }
  wait_for 10 beneath_mapped || fail "the window beneath did not appear"

  # A click on a corner of the turned picture, above its old box, reaches it.
  local activations
  activations="$(count_of '"event":"shared-pin-activated"')"
  xdotool mousemove 165 60 sleep 0.2 mousemove 160 60 sleep 0.5 click 1
  wait_for 10 more_than '"event":"shared-pin-activated"' "$activations" \
    || fail "a click on the rotated pin's corner at (160, 60) did not reach it"
  # A click beside the picture, inside the old box, reaches the window beneath.
  xdotool mousemove 125 150 sleep 0.2 mousemove 120 150 sleep 0.5 click 1
  got_click() { grep -q 'ButtonPress' "$e2e_workdir/beneath.log"; }
  wait_for 10 got_click || fail "a click beside the rotated pin at (120, 150) did not reach the window beneath"

  # Dragged 150 px down: the 200×300 box at (150, 200).
  hover 250 200
  drag 250 200 250 350
  wait_for 10 report_has '"event":"shared-pin-moved","id":"pin-1","snapped":false,"x":100,"y":250' \
    || fail "the drag did not move the pin 150 px down: $(grep '"shared-pin-moved"' "$e2e_workdir/report.jsonl" | tail -n 1)"

  # The menu opens over the pin and closes; one notch up zooms the pin by a
  # tenth about its middle: 220×330 at (140, 185).
  xdotool mousemove 250 350 sleep 0.3 click 3
  wait_for 10 report_has '"name":"pin-menu-open"' || fail "a right click opened no menu"
  sleep 0.5
  xdotool key Escape
  wait_for 10 report_has '"name":"pin-menu-closed"' || fail "Escape did not close the menu"
  local transforms
  transforms="$(count_of '"event":"shared-pin-transform"')"
  xdotool mousemove 250 350 sleep 0.3 click 4
  wait_for 10 more_than '"event":"shared-pin-transform"' "$transforms" || fail "the wheel did not zoom the pin"
  sleep 1.5

  # One opacity step, inside the zoomed box and its edge.
  if [ "$compositor" = none ]; then
    opacity_refused note 250 350
    # The note goes by itself.
    sleep 3
  else
    opacity_shows zoomed faded 142,187,216,326
  fi
  root_shot shown

  # Alt+Shift+X on the focused pin leaves the magnifier off: the screen stays
  # as it was. Alt alone shows it (the check above is not blind).
  hover 250 350
  xdotool key alt+shift+x
  sleep 1.5
  root_shot chord
  node "$OUTSIDE" "$e2e_workdir/shown.png" "$e2e_workdir/chord.png" 0,0,510,700 0,0,0,0 \
    || fail "Alt+Shift+X changed the screen (the magnifier came on)"
  # The chord is the click-through hotkey: once more makes the pin take clicks
  # again.
  wait_for 10 report_has '"event":"pin-click-through"' || fail "Alt+Shift+X did not reach the program"
  xdotool key alt+shift+x
  through_off() { grep '"event":"pin-click-through"' "$e2e_workdir/report.jsonl" | tail -n 1 | grep -q '"active":false'; }
  wait_for 10 through_off || fail "a second Alt+Shift+X did not make the pin take clicks again"
  xdotool key alt
  sleep 1.5
  root_shot lone_alt
  node "$OUTSIDE" "$e2e_workdir/shown.png" "$e2e_workdir/lone_alt.png" 0,0,510,700 0,0,0,0 >/dev/null \
    && fail "Alt alone did not show the magnifier"
  xdotool key alt
  sleep 1

  # Nothing of the pin or its menu outside its drawn box (the zoomed box with
  # a few pixels for its edge, and where the screen composites the reach of
  # its shadow, 19 px): the screen there is what it is with the pins hidden
  # (but for the title bar of the window beneath, which takes the focus then).
  local drawn=136,181,228,338
  [ "$compositor" = none ] || drawn=119,164,262,372
  xdotool key shift+F3
  wait_for 10 host_gone || fail "Shift+F3 did not hide the pins"
  sleep 1
  root_shot hidden
  node "$OUTSIDE" "$e2e_workdir/shown.png" "$e2e_workdir/hidden.png" \
    0,0,510,700 "$drawn" 0,115,330,30 || fail "the screen shows pin or menu pixels outside the pin's drawn box"

  # Once more from nothing, with every core busy: the pin closes with its
  # window, and F3 pins the copied snip again, 300×200 at (100, 100).
  xdotool key shift+F3
  wait_for 10 host_visible || fail "Shift+F3 did not show the pins again"
  hover 250 350
  xdotool click 1 sleep 0.5 key Escape
  wait_for 10 host_gone || fail "Escape did not close the pin and its window"
  busy_cores
  trap 'kill $beneath_pid "${busy_pids[@]}" 2>/dev/null || true; e2e_cleanup' EXIT
  sleep 1
  pin_shows "every core busy"

  # The compositing manager goes (or one comes) while the pin shows.
  if [ "$compositor" = none ]; then
    start_compositor xcompmgr
    # The window takes a visual that can show through, then the page hears.
    wait_for 10 host_has_alpha || fail "the pin's window took no alpha channel when a compositor started"
    page_hears_blending() { grep '"name":"pin-screen"' "$e2e_workdir/report.jsonl" | tail -n 1 | grep -q '"composited":true'; }
    wait_for 10 page_hears_blending || fail "the pin's page never heard that the screen blends"
    sleep 1
    opacity_shows composited composited_faded 102,102,296,196
  else
    stop_compositor
    sleep 1
    opacity_refused plain_note 250 200
  fi
  echo "pin on a desktop with compositor $compositor: ok"
}
