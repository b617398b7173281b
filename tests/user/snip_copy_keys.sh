#!/usr/bin/env bash
# The keys that copy a snip, as a user presses them: F1, a drag, then Ctrl+C;
# Ctrl+C twice quickly; Enter then Ctrl+C. Each time exactly the dragged
# rectangle lands on the clipboard, the overlay goes (having painted the
# pixels the program shared with its page), and
#  - no other program or window takes the clipboard after the copy: the web
#    engine's own Copy, had the page let Ctrl+C through, would follow ours
#    and leave the page's text there whenever it landed last;
#  - the second key finds the snip ended and does nothing: no message box
#    saying the copy failed.
# Many copies in a row, on busy machines and at 4K: bench/snip_rounds.sh.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
need_tool xdotool xdotool
need_tool xclip xclip

start_app_for_snips
"$SNIP_PROBE" clipboard-owners >"$e2e_workdir/owners.log" &
owners_pid=$!
trap 'kill "$owners_pid" 2>/dev/null || true; e2e_cleanup' EXIT
wait_for 10 grep -q watching "$e2e_workdir/owners.log" || fail "the clipboard watch did not start"

owner_changes() { grep -c '"owner"' "$e2e_workdir/owners.log" || true; }

# As xdotool presses them: Ctrl+C; Ctrl held down and C pressed twice, as a
# hand does; Enter, then Ctrl+C. The second key races the first copy: a build
# that tells a late copy as a failure is caught by one of these rounds most of
# the time, and every time by the page's and the back end's own tests
# (pages/tests/browser/overlay.spec.js, tests/src/snip/snip_session_test.cpp).
round=0
for keys in "key ctrl+c" "keydown ctrl key --delay 40 c c keyup ctrl" "key --delay 10 Return ctrl+c"; do
  round=$((round + 1))
  # A size of its own each round, so an earlier copy never passes for this one.
  x=$((200 + 40 * round)) y=$((150 + 30 * round)) w=$((500 + 60 * round)) h=$((300 + 40 * round))
  readies="$(count_of '"event":"overlay-ready"')"
  ups="$(count_of '"name":"mouseup"')"
  xdotool mousemove 60 60 key F1
  wait_for 60 more_than '"event":"overlay-ready"' "$readies" || fail "$keys: F1 showed no overlay page"
  wait_for 30 overlay_mapped || fail "$keys: the overlay was not shown"
  drag "$x" "$y" $((x + w)) $((y + h))
  wait_for 30 more_than '"name":"mouseup"' "$ups" || fail "$keys: the overlay saw no release"
  before="$(owner_changes)"
  # shellcheck disable=SC2086 # the words are xdotool's commands
  xdotool $keys
  wait_for 30 clip_is "${w}x${h}" || fail "$keys: no ${w}x${h} PNG on the clipboard (it holds $(png_size "$e2e_workdir/clip.png" 2>/dev/null))"
  wait_for 30 overlay_gone || fail "$keys: the overlay stayed after the copy"
  # Whatever would follow our copy has had its time.
  sleep 2
  changes=$(($(owner_changes) - before))
  [ "$changes" -eq 1 ] || fail "$keys: the clipboard changed hands $changes times for one copy: $(tail -n 3 "$e2e_workdir/owners.log")"
  clip_is "${w}x${h}" || fail "$keys: the PNG was replaced on the clipboard"
  if report_has '"event":"snip-failure-told"'; then
    fail "$keys: the user was told of a failure: $(grep '"event":"snip-failure-told"' "$e2e_workdir/report.jsonl")"
  fi
done
# Each overlay painted the frozen screen from the pixels the program shared
# with its web process, not from the PNG (the page's way when they are missing).
[ "$(count_of '"source":"pixels"')" -eq "$round" ] \
  || fail "an overlay page loaded the PNG instead of the shared pixels: $(grep '"event":"overlay-ready"' "$e2e_workdir/report.jsonl")"
# The log speaks of this desktop: no words of another system's in any line
# the program wrote, once the last snip's end is in it.
logs=("$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.*)
snips_logged() { [ "$(cat "${logs[@]}" | grep -c "snip finish")" -ge "$round" ]; }
wait_for 10 snips_logged || fail "the log does not hold the $round snips' ends"
foreign="$(grep -h -E '\b(Windows|Win10|Win32|win32|UIA|HWND|hwnd|MSAA|WebView2|GDI|DPAPI)\b' "${logs[@]}" || true)"
[ -z "$foreign" ] || fail "the log speaks of another system: $foreign"
echo "snip_copy_keys: ok"
