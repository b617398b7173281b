#!/usr/bin/env bash
# A pin as a user makes and handles it on a desktop without a compositing
# manager (scripts/xsession: openbox alone, nothing composites), through the
# steps of pin_desktop.bash; last, xcompmgr starts while the pin shows.
source "$(dirname "${BASH_SOURCE[0]}")/pin_desktop.bash"
pin_on_desktop none
