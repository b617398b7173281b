# Shared by the preferences end-to-end scripts (sourced after lib.sh and
# tray_helpers.bash): the program as a user runs it, its "settings" window
# with the built-in page, and places in that window a user clicks.
CAPTURE_DUMP="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/tools/capture_dump/capture_dump"
CONFIG_FILE="$e2e_workdir/home/.config/tarvio_app/config.json"
need_tool xdotool xdotool
need_tool jq jq
command -v node >/dev/null || fail "node is missing: install the Debian package nodejs"
[ -x "$CAPTURE_DUMP" ] || fail "capture_dump is not built at $CAPTURE_DUMP"

# Places in the 880 x 640 window, from its top-left corner (English texts,
# the page's own layout): the title bar, the side bar's entries, and the
# first row of a section's card.
TITLE_BAR=(300 22)
CLOSE_BUTTON=(851 22)
MAXIMIZE_FROM_RIGHT=63 # the maximize button, from the right edge
NAV_SYNC=(61 114)
NAV_HOTKEYS=(61 186)
NAV_FREE_X=200 # an entry's right end, where no label is
FIRST_ROW_CONTROL=(741 140) # the snip hotkey field
THEME_DARK=(801 140)
EMPTY_CONTENT=(535 423) # below the General card: the page's background

# The page logs its account start-up through debug_log once its script runs.
page_running() { app_log_has 'frontend: account: deeplink runtime listener ready'; }

# start_prefs_app [VAR=value…]: the program outside test mode with its
# built-in pages; waits until the settings window is mapped with its page
# running. Sets PREFS (the window id).
start_prefs_app() {
  start_app_outside_test_mode "$@"
  wait_for 60 report_has '"event":"ready"' || fail "no ready event"
  settings_mapped() { [ -n "$(settings_window)" ]; }
  wait_for 60 settings_mapped || fail "the settings window never mapped"
  PREFS="$(settings_window)"
  wait_for 60 page_running || fail "the preferences page did not start"
}

# click_in_prefs DX DY: a left click at that place of the settings window.
click_in_prefs() {
  geometry "$PREFS"
  xdotool mousemove $((X + $1)) $((Y + $2)) click 1
}

# pixel_of_prefs DX DY [DX DY …]: "R G B" of those places of the settings
# window, one line each, from one capture of the whole screen.
pixel_of_prefs() {
  local shot="$e2e_workdir/shot" points=()
  rm -rf "$shot" && mkdir -p "$shot"
  "$CAPTURE_DUMP" freeze "$shot" >/dev/null || fail "capture_dump freeze failed"
  geometry "$PREFS"
  while [ $# -ge 2 ]; do
    points+=($((X + $1)) $((Y + $2)))
    shift 2
  done
  node --input-type=module -e '
    const [, decoder, file, ...points] = process.argv;
    const { decode } = await import(decoder);
    const image = decode(file);
    for (let i = 0; i + 1 < points.length; i += 2) {
      const at = (Number(points[i + 1]) * image.width + Number(points[i])) * image.channels;
      console.log(image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]);
    }
  ' "$E2E_ROOT/tests/e2e/png_decode.mjs" "$(ls "$shot"/display-*.png | head -n 1)" "${points[@]}"
}

# wait_seconds <seconds> <command…>: wait_for with a deadline in time, for
# checks that take a capture each (wait_for counts tries of 100 ms).
wait_seconds() {
  local deadline=$((SECONDS + $1))
  shift
  while [ "$SECONDS" -lt "$deadline" ]; do
    if "$@"; then return 0; fi
    if [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null; then fail "tarvio_app exited early"; fi
    sleep 0.1
  done
  return 1
}

# prefs_background_is dark|light: the page's background where nothing else is.
prefs_background_is() {
  local r g b
  read -r r g b <<<"$(pixel_of_prefs "${EMPTY_CONTENT[@]}")"
  case "$1" in
    dark) [ $((r + g + b)) -lt 150 ] ;;
    light) [ $((r + g + b)) -gt 690 ] ;;
  esac
}

# open_section DX DY: a click on that side-bar entry; waits until the entry
# shows as the active one (the selection's blue tint), which the page draws
# in the same update as the section.
open_section() {
  click_in_prefs "$1" "$2"
  local y="$2"
  active() {
    local r g b
    read -r r g b <<<"$(pixel_of_prefs "$NAV_FREE_X" "$y")"
    [ $((b - r)) -ge 12 ]
  }
  wait_seconds 20 active || fail "the side-bar entry at $1,$2 did not become active: $(pixel_of_prefs "$NAV_FREE_X" "$y")"
}

config_says() { jq -e "$1" "$CONFIG_FILE" >/dev/null 2>&1; }

window_state() { xprop -id "$PREFS" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
