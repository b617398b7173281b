#!/usr/bin/env bash
# wm: fluxbox
# scroll_escape_keys.sh under fluxbox, whose way with the focus differs from
# openbox's: it focuses every window it maps (the shade too, were it not
# refused the keyboard), and gives none to a program that asks for it.
scroll_wm=fluxbox
source "$(dirname "${BASH_SOURCE[0]}")/scroll_escape_keys.sh"
