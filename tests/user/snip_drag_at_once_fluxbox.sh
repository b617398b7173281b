#!/usr/bin/env bash
# wm: fluxbox
# screen: 3840x2160x24
# snip_drag_at_once.sh under fluxbox, which maps a full-screen window a title
# bar's height lower first and moves it into place a moment later: a drag
# that starts in that moment selects what lies under the pointer on the
# screen, not what lay there in the window's first place.
source "$(dirname "${BASH_SOURCE[0]}")/snip_drag_at_once.sh"
