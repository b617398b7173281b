#!/usr/bin/env bash
# A keyring that asks: the session bus starts gnome-keyring on demand and
# there is no keyring yet, so the sign-in's first store opens the keyring's
# "choose password for new keyring" prompt. While the prompt is up, F1 still
# brings up the snip overlay; the user then presses Cancel in the prompt, and
# the account panel gives the sign-in button back with a line that says the
# keyring's prompt was cancelled, with no browser opened for a sign-in that
# could not be kept.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
source "$E2E_ROOT/tests/e2e/prefs_helpers.bash"
need_tool xwininfo x11-utils

# Places in the settings window (English texts, the page's own layout).
NAV_ACCOUNT=(61 78)
SIGN_IN_BUTTON=(549 234)
PROMPT_CANCELLED="The keyring prompt was cancelled, so nothing was stored."

# A browser that only records what it was asked to open.
mkdir -p "$e2e_workdir/home/.config" "$e2e_workdir/home/.local/share/applications"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s/opened-urls"\n' "$e2e_workdir" >"$e2e_workdir/browser"
chmod +x "$e2e_workdir/browser"
printf '[Desktop Entry]\nType=Application\nName=Browser\nExec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n' \
  "$e2e_workdir/browser" >"$e2e_workdir/home/.local/share/applications/recorder.desktop"
printf '[Default Applications]\nx-scheme-handler/http=recorder.desktop\nx-scheme-handler/https=recorder.desktop\n' \
  >"$e2e_workdir/home/.config/mimeapps.list"

keyring_on_demand
start_prefs_app TARVIO_PAGES_DIR=
account_panel() {  # <jq condition on the panel's detail>
  jq -e -s "any(.[]; .event == \"settings-view\" and .name == \"account-view\" and (.detail | $1))" \
    "$e2e_workdir/report.jsonl" >/dev/null 2>&1
}
click_in_prefs "${NAV_ACCOUNT[@]}"
wait_for 30 account_panel '.view == "signed-out"' ||
  fail "the account panel does not show the signed-out view"

click_in_prefs "${SIGN_IN_BUTTON[@]}"
prompt_up() { [ -n "$(keyring_prompt)" ]; }
wait_for 60 prompt_up || fail "the keyring's prompt did not come up: $(tail -n 5 "$e2e_workdir/app.log")"
prompt="$(keyring_prompt)"

# The prompt holds the keyboard while it is shown (no hotkey reaches anyone
# then); set aside (minimized) it lets go, and waits on. F1 now is the
# program's, which must answer it while its sign-in still waits for the
# keyring.
xdotool windowminimize "$prompt"
xdotool key F1
wait_for 30 report_has '"event":"overlay-revealed"' || fail "F1 brought no overlay up while the keyring asked"
xdotool key Escape
snip_cancelled() { app_log_has 'snip finish.*cancel'; }
wait_for 30 snip_cancelled || fail "Escape did not end the snip"
wait_for 10 overlay_gone || fail "the overlay stayed on screen after Escape"

# The prompt back, and Cancel pressed where it shows it (its lower right
# corner).
[ -n "$(xdotool search --class gcr-prompter 2>/dev/null)" ] || fail "the prompt went away on its own"
xdotool windowmap "$prompt" windowactivate "$prompt" 2>/dev/null || true
wait_for 30 prompt_up || fail "the prompt did not come back"
prompt_gone() { [ -z "$(keyring_prompt)" ]; }
# A window just shown again may miss the first click. The keyring may also
# have put up a new prompt meanwhile (the program asks once more when the
# first prompt was dismissed), so the prompt is looked up for every try.
for _ in 1 2 3 4 5; do
  prompt="$(keyring_prompt)"
  [ -n "$prompt" ] || break
  read -r px py pw ph < <(xwininfo -id "$prompt" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
  xdotool mousemove $((px + pw - 134)) $((py + ph - 20))
  sleep 0.3
  xdotool click 1
  wait_for 5 prompt_gone && break
done
prompt_gone || fail "Cancel did not close the prompt"

wait_for 30 account_panel ".view == \"signed-out\" and .button == \"Sign in\" and .enabled and .error == \"$PROMPT_CANCELLED\"" ||
  fail "the panel did not give the button back with its error: $(jq -c -s 'map(select(.name == "account-view")) | last' "$e2e_workdir/report.jsonl")"
[ ! -s "$e2e_workdir/opened-urls" ] || fail "a browser was opened for a sign-in that was not kept: $(cat "$e2e_workdir/opened-urls")"
wait_for 10 app_log_has 'account: snapshot write failed' || fail "the refused write is not in the log"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
echo "keyring_prompt: ok"
