# Shared by the scrolling-capture user scripts (sourced after lib.sh): a long
# test page (scroll_page.mjs) in a real Chromium window with smooth scrolling,
# rendered whole by headless Chromium as the truth; a snip dragged over it,
# the toolbar's scroll button, the wheel, Escape on the HUD, and the copied
# picture compared row by row with the truth.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/tray_helpers.bash"
need_tool xdotool xdotool
need_tool xclip xclip
need_tool node nodejs
need_tool jq jq
need_tool xwininfo x11-utils
[ -x /usr/bin/chromium ] || fail "/usr/bin/chromium is missing: install the Debian package chromium"
scroll_here="$E2E_ROOT/tests/user"
capture_dump="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/capture_dump/capture_dump"
ocr_tool="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/ocr/tarvio_ocr"

# scroll_make_page <kind>: the page and its truth; sets page_height and
# page_masks (JSON list of boxes that change by themselves).
scroll_make_page() {
  local info
  info="$(node "$scroll_here/scroll_page.mjs" "$e2e_workdir/page.html" "$1")"
  page_height="$(jq '.height' <<<"$info")"
  page_masks="$(jq -c '.masks' <<<"$info")"
  node "$scroll_here/scroll_truth.mjs" "$e2e_workdir/page.html" "$e2e_workdir/truth.png" ||
    fail "the page could not be rendered whole"
}

# scroll_begin <page> [busy loops per core]: the test page made, busy loops
# on every core (the count given, else one with SCROLL_BUSY=1), the program
# started as a user starts it and ready, and the page open in Chromium.
scroll_begin() {
  local loops="${2:-}"
  [ -n "$loops" ] || { [ "${SCROLL_BUSY:-0}" = 1 ] && loops=1 || loops=0; }
  scroll_make_page "$1"
  for _ in $(seq 1 "$loops"); do busy_cores; done
  start_app_as_user
  wait_for 120 report_has '"event":"ready"' || fail "no ready event"
  scroll_open_page
}

# scroll_open_page: Chromium showing the page at the screen's top-left
# (SCROLL_WINDOW_SIZE, "900,1040" unless set);
# sets window, vx, vy (the page's top-left on the screen) and viewport_height.
scroll_open_page() {
  # Its temporary folder inside the work folder puts every one of its
  # processes in reach of the clean-up, which ends them before the folder goes.
  mkdir -p "$e2e_workdir/tmp"
  TMPDIR="$e2e_workdir/tmp" /usr/bin/chromium --no-sandbox --test-type --user-data-dir="$e2e_workdir/chromium" --no-first-run \
    --password-store=basic --disable-background-networking --disable-component-update --disable-gpu \
    --enable-smooth-scrolling --window-position=0,0 --window-size="${SCROLL_WINDOW_SIZE:-900,1040}" \
    --app="file://$e2e_workdir/page.html" >"$e2e_workdir/chromium.log" 2>&1 &
  chromium_pid=$!
  trap 'scroll_stop_chromium; kill "${busy_pids[@]}" 2>/dev/null || true; e2e_cleanup' EXIT
  wait_for 60 scroll_page_window_shown || fail "the Chromium window did not show"
  window="$(scroll_page_window)"
  focus_window "$window" || fail "the Chromium window never took the focus"
  wait_for 60 scroll_page_on_screen || fail "the page never showed on the screen"
  # Some window managers place a new window and then move it (fluxbox frames
  # it a moment later): the page counts as placed once two looks half a
  # second apart find it at the same spot.
  wait_for 30 scroll_page_stays_put || fail "the page kept moving on the screen"
  read -r vx vy <"$e2e_workdir/origin"
  local client_bottom
  client_bottom="$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ {y=$4} /Height:/ {h=$2} END {print y + h}')"
  viewport_height=$((client_bottom - vy))
  echo "page at $vx,$vy, view $viewport_height rows of $page_height"
}

# Chromium's helper processes may still write into its profile for a moment
# after the browser itself has gone.
scroll_stop_chromium() {
  [ -n "${chromium_pid:-}" ] || return 0
  kill "$chromium_pid" 2>/dev/null || true
  wait "$chromium_pid" 2>/dev/null || true
  for _ in $(seq 1 50); do rm -rf "$e2e_workdir/chromium" 2>/dev/null && break; sleep 0.1; done
}
scroll_page_window() { xdotool search --onlyvisible --name '^scroll-page$' 2>/dev/null | head -n 1; }
scroll_page_window_shown() { [ -n "$(scroll_page_window)" ]; }
# Where the page's top-left corner is on the screen, once Chromium painted it.
scroll_page_on_screen() {
  rm -rf "$e2e_workdir/screen" && mkdir -p "$e2e_workdir/screen"
  "$capture_dump" freeze "$e2e_workdir/screen" >/dev/null 2>&1 &&
    node "$scroll_here/scroll_locate.mjs" "$e2e_workdir"/screen/display-*.png >"$e2e_workdir/origin" 2>/dev/null
}

scroll_page_stays_put() {
  local before
  before="$(cat "$e2e_workdir/origin")"
  sleep 0.5
  scroll_page_on_screen && [ "$(cat "$e2e_workdir/origin")" = "$before" ]
}

# scroll_start_capture <x> <y> <w> <h>: F1, a drag over that box of the page,
# the toolbar's scroll button; returns once the first frame is stitched.
scroll_start_capture() {
  sel_x=$1 sel_y=$2 sel_w=$3 sel_h=$4
  xdotool key F1
  wait_for 60 report_has '"event":"overlay-revealed"' || fail "no overlay-revealed"
  wait_for 60 overlay_mapped || fail "no visible overlay window"
  local x0=$((vx + sel_x)) y0=$((vy + sel_y))
  drag "$x0" "$y0" $((x0 + sel_w)) $((y0 + sel_h))
  wait_for 60 report_has '"name":"toolbar-shown"' || fail "the toolbar was not shown"
  local scroll
  scroll="$(grep '"name":"toolbar-shown"' "$e2e_workdir/report.jsonl" | tail -n 1 | jq -c '.detail.buttons.scroll')"
  xdotool mousemove "$(jq '.x + (.width / 2 | floor)' <<<"$scroll")" "$(jq '.y + (.height / 2 | floor)' <<<"$scroll")" click 1
  wait_for 60 scroll_hud_shown || fail "the HUD was not shown"
  wait_for 60 app_log_has 'scroll session: first frame ready' || fail "no first frame"
}
scroll_hud_shown() { xdotool search --onlyvisible --name '^scroll-hud$' >/dev/null 2>&1; }

# scroll_wheel <clicks> [<burst> <pause>]: wheel clicks down over the page,
# 60 to 150 ms apart, in one xdotool (starting a process on a busy machine
# would stretch the gaps); with a burst size, a pause of that many seconds
# after each burst, as someone reading pauses.
scroll_wheel() {
  local clicks=$1 burst=${2:-0} pause=${3:-0} i
  xdotool mousemove $((vx + 400)) $((vy + 400))
  local wheel=() gap
  for i in $(seq 1 "$clicks"); do
    gap="0.$((100 + RANDOM % 51))"
    [ $((RANDOM % 3)) -eq 0 ] && gap="0.0$((60 + RANDOM % 40))"
    wheel+=(click 5 sleep "$gap")
    if [ "$burst" -gt 0 ] && [ $((i % burst)) -eq 0 ]; then wheel+=(sleep "$pause"); fi
  done
  xdotool "${wheel[@]}"
}

scroll_delivered() { app_log_has 'scroll session: manual stop delivered' || app_log_has 'terminal step, delivered partial'; }

# scroll_escape_once: one Escape, as a user presses it with the HUD on the
# screen: the pointer where it was, nothing clicked or raised first. The HUD
# holds the keyboard from the moment it shows.
scroll_escape_once() {
  wait_for 10 scroll_hud_shown || fail "no HUD to press Escape on"
  xdotool key Escape
}

# scroll_stop_once: one Escape on the HUD stops a running capture; true once
# the capture is delivered.
scroll_stop_once() {
  scroll_escape_once
  wait_for 30 scroll_delivered
}

# scroll_copy_once: once the HUD offers Copy, Escape once copies the
# delivered capture; its PNG lands in $e2e_workdir/clip.png.
scroll_copy_once() {
  clip_png() { xclip -selection clipboard -t image/png -o >"$e2e_workdir/clip.png" 2>/dev/null && [ -s "$e2e_workdir/clip.png" ]; }
  wait_for 30 scroll_hud_offers_copy || fail "the HUD never showed its Copy button"
  scroll_escape_once
  wait_for 20 clip_png || fail "one Escape on the HUD did not copy the capture"
}

# scroll_copy_and_compare <page strip height>: Escape once copies the
# delivered capture; the clipboard's PNG must be the truth's strip.
scroll_copy_and_compare() {
  local want_height=$1
  scroll_copy_once
  grep -h 'scroll session\|scroll engine' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | tail -n 4 | sed 's/^/  /'
  local verdict
  verdict="$(node "$scroll_here/scroll_compare.mjs" "$e2e_workdir/clip.png" "$e2e_workdir/truth.png" "$sel_x" "$sel_y" "$sel_w" \
    "$want_height" "$page_masks")" || fail "the copied picture is not the page's strip: $(echo "$verdict" | head -n 6 | tr '\n' ';')"
  echo "$verdict"
}

# scroll_hud_shot [scale]: the HUD's window as the screen shows it, each
# pixel made scale × scale (default 1), in $e2e_workdir/hud.png; false while
# no HUD shows.
scroll_hud_shot() {
  local hud X Y WIDTH HEIGHT SCREEN WINDOW
  hud="$(xdotool search --onlyvisible --name '^scroll-hud$' 2>/dev/null | head -n 1 || true)"
  [ -n "$hud" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$hud")"
  rm -rf "$e2e_workdir/screen" && mkdir -p "$e2e_workdir/screen"
  "$capture_dump" freeze "$e2e_workdir/screen" >/dev/null 2>&1 || return 1
  node "$scroll_here/png_crop.mjs" "$(ls "$e2e_workdir"/screen/display-*.png | head -n 1)" "$e2e_workdir/hud.png" \
    "$X,$Y,$WIDTH,$HEIGHT" "${1:-1}" || fail "the HUD could not be cut out of the screen"
}

# scroll_hud_offers_copy: the HUD shows the done state's blue Copy button.
scroll_hud_offers_copy() {
  scroll_hud_shot && node "$scroll_here/colour_box.mjs" "$e2e_workdir/hud.png" 31 95 191 >/dev/null
}

# scroll_hud_text: the HUD's lines as the screen shows them, read off a
# screenshot of its window by the program's own text recognition (at twice
# its size, which it reads better), joined by "|" (a line wraps where the
# HUD wraps it).
scroll_hud_text() {
  [ -x "$ocr_tool" ] || fail "tarvio_ocr is not built at $ocr_tool"
  scroll_hud_shot 2 || return 0
  "$ocr_tool" "$e2e_workdir/hud.png" 2>/dev/null | cut -f2 | tr '\n' '|'
}

# scroll_hud_reads <pattern>: true once the HUD's words match the glob
# pattern, read up to five times (each reading takes seconds); the last
# reading is in $hud_text.
scroll_hud_reads() {
  for _ in 1 2 3 4 5; do
    hud_text="$(scroll_hud_text)"
    # shellcheck disable=SC2053 # the pattern is a glob
    [[ "$hud_text" == $1 ]] && return 0
    sleep 0.5
  done
  return 1
}
