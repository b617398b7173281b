#!/usr/bin/env bash
# The page of scroll_lazy_pictures.sh with empty placeholders whose pictures
# fade in over 0.3 s, 200 ms after they first showed in the window: every
# picture must be whole in the copied result, none of it blank or half
# faded, no row lost or doubled. SCROLL_BUSY=1 runs it with every core busy.
SCROLL_PICTURES=fade exec bash "$(dirname "${BASH_SOURCE[0]}")/scroll_lazy_pictures.sh"
