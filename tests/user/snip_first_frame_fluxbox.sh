#!/usr/bin/env bash
# wm: fluxbox
# screen: 3840x2160x24
# snip_first_frame.sh at 4K under fluxbox with no compositor, where the
# frozen screen takes longest to go up as the window's backdrop.
first_frame_wm=fluxbox
first_frame_road=tiles
source "$(dirname "${BASH_SOURCE[0]}")/snip_first_frame.sh"
