#!/usr/bin/env bash
# A scrolling capture of a page longer than the capture's row limit (20,000
# rows): the capture ends at the limit by itself, says so, and is delivered
# like any other: the HUD's Save opens the save dialog (the picture went
# through PNG and back), cancelling it keeps the capture, and one Escape then
# copies it. The copied picture is the page's rows, exactly, up to the limit,
# and the copy is logged. SCROLL_BUSY=1 runs it with every core busy.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/scroll_lib.bash"
limit=20000

log_count() { { cat "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* 2>/dev/null || true; } | grep -c -- "$1" || true; }

# capture_to_the_limit: a capture from the page's top, the wheel turned past
# the limit; returns once it ended there.
capture_to_the_limit() {
  local ended at_limit
  ended="$(log_count 'terminal step, delivered partial')"
  at_limit="$(log_count 'MaxLength')"
  scroll_start_capture 40 60 700 600
  scroll_wheel $((limit / 100 + 12))
  more_ended() { [ "$(log_count 'terminal step, delivered partial')" -gt "$ended" ]; }
  wait_for 30 more_ended || fail "the capture did not stop at the row limit"
  [ "$(log_count 'MaxLength')" -gt "$at_limit" ] || fail "the capture ended, but not at the row limit"
}

scroll_begin long
[ "$page_height" -gt $((limit + 1200)) ] || fail "the page ($page_height rows) is too short for the limit"
capture_to_the_limit

hud="$(xdotool search --onlyvisible --name '^scroll-hud$' 2>/dev/null | head -n 1 || true)"
[ -n "$hud" ] || fail "no HUD after the capture"
# The program's visible windows other than its overlay, HUD and shade.
app_windows() {
  local id
  for id in $(xdotool search --onlyvisible --class '^tarvio$' 2>/dev/null); do
    case "$(xdotool getwindowname "$id" 2>/dev/null)" in scroll-hud | scroll-shade | overlay) ;; *) echo "$id" ;; esac
  done
}
before="$(app_windows | sort)"
new_window() { comm -13 <(printf '%s\n' "$before") <(app_windows | sort) | head -n 1; }
dialog_up() { [ -n "$(new_window)" ]; }
dialog_gone() { ! dialog_up; }
scroll_log() { grep -h 'scroll\|save' "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* | tail -n 6 | sed 's/^/  /'; }
# The HUD's second button is Save, reached with the keyboard the HUD holds.
wait_for 30 scroll_hud_offers_copy || fail "the HUD never showed its Copy button"
xdotool key --delay 150 Tab Tab Return
wait_for 20 dialog_up || { scroll_log; fail "Save on the HUD showed no save dialog"; }
focus_window "$(new_window)" || fail "the save dialog never took the focus"
xdotool key Escape
wait_for 20 dialog_gone || fail "Escape did not close the save dialog"
scroll_hud_shown || fail "the capture ended when its save was cancelled"

scroll_copy_and_compare "$limit"
wait_for 10 app_log_has '"kind":"copy"\|snip finish kind=copy' || fail "the copy was not logged"
echo "scroll_row_limit: ok"
