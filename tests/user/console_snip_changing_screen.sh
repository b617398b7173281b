#!/usr/bin/env bash
# `tarvio snip --out` of a screen that changes while it is read, with every
# core busy: the root window, then a window over the whole display, flips
# between two colours as fast as it can, and each of ten files per case must
# show one moment of it: one colour, never part of one and part of the other.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
CONSOLE="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/apps/tarvio/tarvio"
[ -x "$CONSOLE" ] || fail "the console program is not built at $CONSOLE"
command -v xsetroot >/dev/null || fail "xsetroot is missing: install the Debian package x11-xserver-utils"
command -v node >/dev/null || fail "node is missing"
python3 -c 'import tkinter' 2>/dev/null || fail "python3 with tkinter is missing: install the Debian package python3-tk"

# flip_… <colour> <colour> <file made once the flipping shows>
flip_root() {
  xsetroot -solid "#$1" && touch "$3"
  while :; do xsetroot -solid "#$2"; xsetroot -solid "#$1"; done
}
flip_window() {
  python3 - "$@" <<'PY'
import pathlib
import sys
import tkinter as tk

window = tk.Tk()
window.overrideredirect(True)
window.geometry(f"{window.winfo_screenwidth()}x{window.winfo_screenheight()}+0+0")
colours, shown = ["#" + sys.argv[1], "#" + sys.argv[2]], [0]

def flip():
    shown[0] ^= 1
    window.configure(bg=colours[shown[0]])
    window.after(1, flip)

flip()
window.update()
pathlib.Path(sys.argv[3]).touch()
window.mainloop()
PY
}

# snips_show_moments <name> <colour> <colour> <flipper>
snips_show_moments() {
  local name="$1" first="$2" second="$3" flipper_pid
  "$4" "$first" "$second" "$name.shown" &
  flipper_pid=$!
  busy_pids+=("$flipper_pid")  # stopped with the busy loops should the script fail
  wait_for 30 test -e "$name.shown" || fail "$name: the flipping never showed"
  for i in $(seq 1 10); do
    HOME="$e2e_workdir/home" "$CONSOLE" snip --out "$name-$i.png" >/dev/null || fail "$name: snip $i failed"
  done
  kill "$flipper_pid"
  wait "$flipper_pid" 2>/dev/null || true
  node "$E2E_ROOT/tests/e2e/png_colours.mjs" "$first" "$second" "$name"-*.png || fail "$name: a file holds both colours"
}

busy_cores
cd "$e2e_workdir"
snips_show_moments root ff0000 0000ff flip_root
snips_show_moments window 00ff00 ffff00 flip_window
echo "console_snip_changing_screen: ok"
