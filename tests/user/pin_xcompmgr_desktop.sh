#!/usr/bin/env bash
# A pin as a user makes and handles it with xcompmgr compositing beside
# openbox, through the steps of pin_desktop.bash; last, xcompmgr stops while
# the pin shows.
source "$(dirname "${BASH_SOURCE[0]}")/pin_desktop.bash"
pin_on_desktop xcompmgr
