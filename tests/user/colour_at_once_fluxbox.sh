#!/usr/bin/env bash
# wm: fluxbox
# F1 with the pointer resting on a coloured window, and C at once, before
# the pointer moves: the magnifier's colour is the one under the pointer and
# C copies it. fluxbox shows a full-screen window first where a framed one
# would sit, under a title bar's height, and then moves it into place: the
# pointer's first position over the page must be where the pointer is on
# the screen, not where the window first was. The pointer rests 6 px inside
# the window's top edge, with fluxbox's title bar right above it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
need_tool xdotool xdotool
need_tool xclip xclip
need_tool xwininfo x11-utils
/usr/bin/python3 -c 'import tkinter' 2>/dev/null || fail "tkinter is missing: install the Debian package python3-tk"
need_window_manager fluxbox

colour="#2050A0"
/usr/bin/python3 - "$colour" >"$e2e_workdir/coloured.log" 2>&1 <<'PY' &
import sys, tkinter
root = tkinter.Tk()
root.title("coloured-window")
root.geometry("640x400+400+300")
root.configure(background=sys.argv[1])
root.mainloop()
PY
coloured_pid=$!
trap 'kill "$coloured_pid" 2>/dev/null || true; e2e_cleanup' EXIT
coloured() { xdotool search --onlyvisible --name '^coloured-window$' 2>/dev/null | head -n 1; }
wait_for 30 coloured >/dev/null || fail "the coloured window did not show: $(cat "$e2e_workdir/coloured.log")"

start_app_for_snips
# Above the program's settings window.
focus_window "$(coloured)" || fail "the coloured window did not take the focus"
read -r wx wy ww wh < <(client_geometry "$(coloured)")
px=$((wx + ww / 2))
py=$((wy + 6))
xdotool mousemove "$px" "$py"
sleep 0.5

xdotool key F1
wait_for 60 report_has '"event":"overlay-revealed"' || fail "F1 showed no overlay"
xdotool key c
wait_for 20 report_has '"event":"color-copied"' || fail "C copied no colour with the pointer resting at $px,$py"
copied="$(grep '"event":"color-copied"' "$e2e_workdir/report.jsonl" | head -n 1 | jq -r .text)"
[ "$copied" = "$colour" ] || fail "C copied $copied with the pointer resting on the window of $colour at $px,$py"
clip_text() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$colour" ]; }
wait_for 10 clip_text || fail "the clipboard holds '$(xclip -selection clipboard -o 2>/dev/null)', not $colour"
xdotool key Escape
wait_for 20 overlay_gone || fail "Escape did not end the snip"
echo "colour_at_once_fluxbox: ok (C at once copied $copied under the resting pointer)"
