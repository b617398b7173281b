#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What element picking offers in a window of each of the desktop's toolkits,
# started before the program and after it, on a fresh desktop (the
# accessibility switch off, as the desktop's settings of a new account keep
# it): GTK 3 (python3-gi), GTK 4 (gnome-calculator), Qt 5 (python3-pyqt5),
# Qt 6 (python3-pyqt6), Tk (python3-tk), Chromium, and Chromium started with
# --force-renderer-accessibility. Each window is asked as the program asks it
# (the element helper's walk); a figure, not a test.
#   bench/element_toolkits.sh        (build first)
# Prints one JSON line per window: the elements offered, and whether the
# window's button is among them where it is drawn ("button": the offered
# rectangle, or null).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/clean_start.sh"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TARVIO_SCREEN="${TARVIO_SCREEN:-2560x1440x24}" run_in_own_session ELEMENT_TOOLKITS_INSIDE "${BASH_SOURCE[0]}"

build="${TARVIO_BUILD_DIR:-$root/build/release}"
app="$build/apps/tarvio_app/tarvio_app"
helper="$build/apps/tarvio_app/tarvio_uia_helper"
python=/usr/bin/python3
for tool in xdotool jq gnome-calculator dbus-update-activation-environment /usr/bin/chromium "$python"; do
  command -v "$tool" >/dev/null || { echo "element_toolkits: $tool missing (scripts/setup installs it)"; exit 1; }
done
[ -x "$app" ] && [ -x "$helper" ] || { echo "element_toolkits: build first ($app)"; exit 1; }

work="$(mktemp -d)"
pid=""
calculator_pid=""
others=()
cleanup() {
  stop_clean_app
  [ "${#others[@]}" -eq 0 ] || kill "${others[@]}" 2>/dev/null || true
  sleep 1
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT
# A fresh desktop: the session's services keep their settings here.
mkdir -p "$work/config"
dbus-update-activation-environment XDG_CONFIG_HOME="$work/config"
a11y() { dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus "$@"; }
switch_state() { a11y org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled | awk '{print $NF}'; }

# The page's button is where the Python windows put theirs.
cat >"$work/page.html" <<'HTML'
<!doctype html><title>TITLE</title><body style="margin:0;background:#fff">
<button style="position:absolute;left:110px;top:70px;width:200px;height:80px;border:none">Press me</button>
HTML
TOOLKITS="gtk3 gtk4 qt5 qt6 tk chromium chromium-forced"
# start_set PHASE Y: one window per toolkit in a row at height Y.
start_set() {
  local phase="$1" y="$2" x=0 toolkit flags
  for toolkit in $TOOLKITS; do
    case "$toolkit" in
      gtk4)  # one calculator at a time: a second start would open its window in the first's process
        gnome-calculator >/dev/null 2>&1 &
        calculator_pid=$!
        others+=($!)
        wait_until 30 xdotool search --onlyvisible --name '^Calculator$' >/dev/null || true
        xdotool search --onlyvisible --name '^Calculator$' | head -1 >"$work/$phase-gtk4.xid"
        xdotool windowmove "$(cat "$work/$phase-gtk4.xid")" "$x" "$y"
        ;;
      chromium*)
        flags=""
        [ "$toolkit" = chromium-forced ] && flags="--force-renderer-accessibility"
        sed "s/TITLE/$phase-$toolkit/" "$work/page.html" >"$work/$phase-$toolkit.html"
        /usr/bin/chromium --no-sandbox --test-type --user-data-dir="$work/$phase-$toolkit" --no-first-run \
          --password-store=basic --disable-background-networking --disable-component-update $flags \
          --window-position="$x,$y" --window-size=420,260 --app="file://$work/$phase-$toolkit.html" \
          >/dev/null 2>&1 &
        others+=($!)
        ;;
      *)
        "$python" "$root/tests/user/toolkit_window.py" "$toolkit" "$work/$phase-$toolkit.json" "$x" "$y" \
          >/dev/null 2>&1 &
        others+=($!)
        ;;
    esac
    x=$((x + 360))
  done
}
xid_of() {  # PHASE TOOLKIT
  case "$2" in
    gtk4) cat "$work/$1-gtk4.xid" ;;
    chromium*) xdotool search --onlyvisible --name "^$1-$2" | head -1 ;;
    *) xdotool search --onlyvisible --name "^$2-test-window$" | while read -r w; do
         [ "$(jq -r .xid "$work/$1-$2.json")" = "$w" ] && echo "$w"
       done | head -1 ;;
  esac
}
# report PHASE: one line per window.
report() {
  local phase="$1" toolkit xid lines button
  for toolkit in $TOOLKITS; do
    xid="$(xid_of "$phase" "$toolkit" 2>/dev/null || true)"
    lines="$(printf 'dump,%s\n' "${xid:-0}" | timeout 30 "$helper" 2>/dev/null | grep '^{' || true)"
    button=null
    case "$toolkit" in
      gtk4) button="$(grep -m1 '"ControlType.Button"' <<<"$lines" || echo null)" ;;
      *) button="$(grep -m1 '"w":200,"h":80,"t":"ControlType.Button"' <<<"$lines" || echo null)" ;;
    esac
    jq -n -c --arg phase "$phase" --arg toolkit "$toolkit" --argjson elements "$(grep -c . <<<"$lines" || true)" \
      --argjson button "$button" '{started: $phase, toolkit: $toolkit, elements: $elements, button: $button}'
  done
}

echo "switch on the fresh desktop: $(switch_state)"
start_set before 60
sleep 10
start_clean_app "$app" "$work"
wait_until 60 grep -q '"event":"ready"' "$work/report.jsonl" 2>/dev/null || { echo "element_toolkits: the app never got ready"; exit 1; }
echo "switch while the program runs: $(switch_state)"
sleep 3
report before
kill "$calculator_pid"
wait_until 10 sh -c '! xdotool search --onlyvisible --name "^Calculator$" >/dev/null' || true
start_set after 560
sleep 15
report after
stop_clean_app
pid=""
echo "switch after the program: $(switch_state)"
