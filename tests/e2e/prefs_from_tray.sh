#!/usr/bin/env bash
# The preferences window as a user meets it, outside test mode with the
# built-in page: its close button puts it away, the tray menu's
# "Preferences…" brings it back; a click on "Dark" saves the theme and the
# page turns dark; a drag on the title bar moves the window; its maximize
# button maximizes and restores it, and the page follows.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/tray_helpers.bash"
source "$(dirname "${BASH_SOURCE[0]}")/prefs_helpers.bash"

tray_host_pid=""
trap '[ -n "$tray_host_pid" ] && kill "$tray_host_pid" 2>/dev/null; e2e_cleanup' EXIT
start_tray_host
start_prefs_app

# 1. Closed by its own button, opened again from the tray menu.
click_in_prefs "${CLOSE_BUTTON[@]}"
put_away() { [ "$(window_state)" = Iconic ] || [ -z "$(settings_window)" ]; }
wait_for 20 put_away || fail "the close button left the window $(window_state)"
open_menu_from_icon || fail "a right click on the tray icon did not map the menu"
geometry "$(menu_window)"
# "Preferences…": the row between the two last separators.
xdotool mousemove $((X + 60)) $((Y + HEIGHT - ${PREFERENCES_ROW_FROM_BOTTOM:-74})) click 1
shown_again() { [ "$(window_state)" = Normal ] && [ "$(settings_window)" = "$PREFS" ]; }
wait_for 20 shown_again || fail "Preferences… did not bring the window back ($(window_state))"
wait_for 10 app_log_has 'action=preferences' || fail "no preferences action in the log"

# 2. Theme: light at first, dark after a click on "Dark".
wait_seconds 20 prefs_background_is light || fail "the page is not light at first: $(pixel_of_prefs "${EMPTY_CONTENT[@]}")"
click_in_prefs "${THEME_DARK[@]}"
wait_for 20 config_says '.theme == "dark"' || fail "config.json does not hold the dark theme: $(cat "$CONFIG_FILE" 2>&1)"
wait_seconds 20 prefs_background_is dark || fail "the page did not turn dark: $(pixel_of_prefs "${EMPTY_CONTENT[@]}")"

# 3. A drag on the title bar moves the window with the pointer, by the whole
# drag: the move starts where the button went down, however late the page's
# request reaches the program.
geometry "$PREFS"
before_x=$X before_y=$Y
xdotool mousemove $((X + TITLE_BAR[0])) $((Y + TITLE_BAR[1])) mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove $((before_x + TITLE_BAR[0] - 20 * step)) $((before_y + TITLE_BAR[1] - 10 * step)) sleep 0.05
done
xdotool mouseup 1
moved() {
  geometry "$PREFS"
  local dx=$((before_x - X)) dy=$((before_y - Y))
  [ "$dx" -eq 200 ] && [ "$dy" -eq 100 ]
}
wait_for 10 moved || fail "the drag by (-200, -100) left the window at ($X, $Y), from ($before_x, $before_y)"

# 4. Maximize and restore from the title bar's button. The page asks the
# window whether it is maximized and then pads itself by 8 px, so the top
# left corner shows the page's background instead of the white title bar.
read -r screen_width _ <<<"$(xdotool getdisplaygeometry)"
# corner_is padded|title: the corner shows the page's background, or the
# title bar's.
corner_is() {
  local corner title background
  { read -r corner; read -r title; read -r background; } <<<"$(pixel_of_prefs 3 3 "${TITLE_BAR[@]}" "${EMPTY_CONTENT[@]}")"
  [ "$title" != "$background" ] || fail "the title bar and the background look alike: $title"
  case "$1" in
    padded) [ "$corner" = "$background" ] ;;
    title) [ "$corner" = "$title" ] ;;
  esac
}
geometry "$PREFS"
xdotool mousemove $((X + WIDTH - MAXIMIZE_FROM_RIGHT)) $((Y + TITLE_BAR[1])) click 1
maximized() { geometry "$PREFS" && [ "$WIDTH" -eq "$screen_width" ] && [ "$HEIGHT" -ge 900 ]; }
wait_for 20 maximized || fail "the maximize button left the window at ${WIDTH}x${HEIGHT}"
wait_seconds 20 corner_is padded || fail "the page did not learn it is maximized: $(pixel_of_prefs 3 3)"
xdotool mousemove $((X + WIDTH - MAXIMIZE_FROM_RIGHT)) $((Y + TITLE_BAR[1])) click 1
restored() { geometry "$PREFS" && [ "$WIDTH" -eq 880 ] && [ "$HEIGHT" -eq 640 ]; }
wait_for 20 restored || fail "the restore button left the window at ${WIDTH}x${HEIGHT}"
wait_seconds 20 corner_is title || fail "the page did not learn it is restored: $(pixel_of_prefs 3 3)"
echo "prefs_from_tray: ok"
