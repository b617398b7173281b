#!/usr/bin/env bash
# screen: 3840x2160x24
# A 4K quick save cut short by SIGKILL, as a crash leaves it: F1, Ctrl+A,
# Ctrl+Shift+S on a busy desktop, and the program killed while it writes the
# picture's hidden temporary. That temporary stays; the next start removes it,
# and a settings write's leftover beside the settings file, and nothing else:
# not the user's files, not names that only look alike, and not a temporary
# that another running copy is writing (it holds the lock).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_ROOT/tests/e2e/tray_helpers.bash"
need_tool xdotool xdotool
need_tool jq jq
need_tool flock util-linux
need_tool python3 python3

shots="$e2e_workdir/shots"
mkdir -p "$shots" "$e2e_workdir/home/.config/tarvio_app"
jq -n --arg p "$shots/Shot-\$yyyyMMdd-HHmmss\$.png" '{output: {quickSavePath: $p}}' \
  >"$e2e_workdir/home/.config/tarvio_app/config.json"
printf 'the user\047s notes\n' >"$shots/notes.txt"
printf 'an older picture' >"$shots/Shot-old.png"
printf 'look-alike' >"$shots/.Shot-x.png.tmp.short"
printf 'look-alike' >"$shots/Shot-y.png.tmp.ABCDEFGH"
# Another copy of the program writing its picture: it holds its lock.
printf 'being written' >"$shots/.Shot-z.png.tmp.HELDHELD"
flock -x "$shots/.Shot-z.png.tmp.HELDHELD" sleep 600 &
holder_pid=$!
watcher_pid=""
trap 'kill "$holder_pid" ${watcher_pid:+"$watcher_pid"} 2>/dev/null || true; e2e_cleanup' EXIT

listing() { (cd "$shots" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort); }
swept_count() { grep -ch "leftover temporaries swept" "$e2e_workdir"/home/.local/share/com.tarvio.app/logs/app.log.* 2>/dev/null |
  awk '{n += $1} END {print n + 0}'; }

# kill_when_written <pid>: SIGKILLs the program once its save has written a
# megabyte into a hidden temporary (or made the temporary, for a smaller
# picture); prints the temporary's name. Runs at a real-time priority where
# it may, so it wakes as the file grows.
kill_when_written() {
  local priority=()
  chrt -f 10 true 2>/dev/null && priority=(chrt -f 10)
  "${priority[@]}" python3 - "$shots" "$1" <<'PY'
import ctypes, os, re, signal, struct, sys, time
folder, pid = sys.argv[1], int(sys.argv[2])
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init1(0)
if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), 0x100) < 0:  # IN_CREATE
    sys.exit("inotify: " + os.strerror(ctypes.get_errno()))
print("watching", flush=True)
pattern = re.compile(r"^\.Shot-\d{8}-\d{6}\.png\.tmp\.[A-Za-z0-9]{8}$")
while True:
    data, at = os.read(fd, 65536), 0
    while at < len(data):
        _, _, _, length = struct.unpack_from("iIII", data, at)
        name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
        at += 16 + length
        if not pattern.match(name):
            continue
        path, deadline = os.path.join(folder, name), time.monotonic() + 5
        try:
            while os.stat(path).st_size < 1 << 20 and time.monotonic() < deadline:
                pass
        except FileNotFoundError:
            pass
        os.kill(pid, signal.SIGKILL)
        print(name, flush=True)
        sys.exit(0)
PY
}

# One save killed mid-write; a save that outran the kill (its temporary
# already renamed) is tried again after a new start.
start_app_for_snips
temporary=""
for attempt in 1 2 3 4 5; do
  kill_when_written "$app_pid" >"$e2e_workdir/watch.log" 2>&1 &
  watcher_pid=$!
  wait_for 10 grep -q watching "$e2e_workdir/watch.log" || fail "the temporary's watch did not start: $(cat "$e2e_workdir/watch.log")"
  readies="$(count_of '"event":"overlay-ready"')"
  xdotool mousemove 60 60 key F1
  wait_for 60 more_than '"event":"overlay-ready"' "$readies" || fail "F1 showed no overlay page"
  wait_for 30 overlay_mapped || fail "the overlay was not shown"
  xdotool key ctrl+a
  sleep 0.5
  xdotool key ctrl+shift+s
  killed() { ! kill -0 "$app_pid" 2>/dev/null; }
  for _ in $(seq 1 300); do killed && break; sleep 0.1; done
  killed || fail "the save never made a temporary to kill it in: $(cat "$e2e_workdir/watch.log")"
  wait "$app_pid" 2>/dev/null || true
  wait "$watcher_pid" 2>/dev/null || true
  app_pid=""
  name="$(tail -n 1 "$e2e_workdir/watch.log")"
  if [ -f "$shots/$name" ]; then
    temporary="$name"
    break
  fi
  echo "attempt $attempt: the save finished before the kill; again" >&2
  start_app_for_snips
done
[ -n "$temporary" ] || fail "no kill landed while the picture was written in 5 attempts"
echo "killed while writing $temporary ($(stat -c %s "$shots/$temporary") bytes)"
before="$(listing)"
settings_folder="$e2e_workdir/home/.config/tarvio_app"
printf '{"theme": "da' >"$settings_folder/config.json.tmp"
settings_before="$(cat "$settings_folder/config.json")"

# The next start removes those temporaries, and only them.
swept="$(swept_count)"
start_app_as_user
wait_for 60 report_has '"event":"ready"' || fail "no ready event after the restart"
more_sweeps() { [ "$(swept_count)" -gt "$swept" ]; }
wait_for 60 more_sweeps || fail "the restarted program never looked for leftovers"
app_log_has "leftover temporary removed.*$shots/$temporary" || fail "the log names no removal of $temporary"
after="$(listing)"
expected="$(grep -vxF "$temporary" <<<"$before")"
[ "$after" = "$expected" ] || fail "the start removed or left the wrong files: before [$before] after [$after]"
[ "$(cat "$shots/.Shot-z.png.tmp.HELDHELD")" = "being written" ] || fail "the held temporary was changed"
[ ! -e "$settings_folder/config.json.tmp" ] || fail "the settings write's leftover stayed"
[ "$(cat "$settings_folder/config.json")" = "$settings_before" ] || fail "the settings file changed"
echo "save_killed_leftover: ok"
