#!/usr/bin/env bash
# wm: xfwm4
# scroll_escape_keys.sh under xfwm4, whose way with the focus differs from
# openbox's: it focuses the window under the pointer for a turn of the
# wheel (click to focus on any button), and the HUD takes the keyboard back.
scroll_wm=xfwm4
source "$(dirname "${BASH_SOURCE[0]}")/scroll_escape_keys.sh"
