#!/usr/bin/env bash
# wm: xfwm4-compositor
# save_dialog_keeps_snip.sh under xfwm4 compositing the screen, as Xfce runs
# it: as a dialog closes, it gives the focus to the window beneath.
keep_wm=xfwm4-compositor
source "$(dirname "${BASH_SOURCE[0]}")/save_dialog_keeps_snip.sh"
