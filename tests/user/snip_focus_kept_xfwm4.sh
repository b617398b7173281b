#!/usr/bin/env bash
# wm: xfwm4-compositor
# snip_focus_kept.sh under xfwm4 compositing the screen, as Xfce runs it.
focus_wm=xfwm4-compositor
source "$(dirname "${BASH_SOURCE[0]}")/snip_focus_kept.sh"
