#!/usr/bin/env bash
# A second start is acted on even while other connections of the same user
# hold the single-instance socket with a header and then nothing: 40 of them
# are open when `tarvio pin` runs; it ends with 0 and the running program
# starts the pin. A start that the running program never confirms ends with
# an error instead of 0.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

command -v python3 >/dev/null || fail "python3 is missing"

start_app_as_user
socket="$e2e_workdir/runtime/com.tarvio.app-siw.sock"
wait_for 60 test -S "$socket" || fail "no hand-over socket"
wait_for 60 report_has '"event":"ready"' || fail "the program did not get ready"

# 40 connections: tag 1542 and a length, then silence until told to stop.
python3 - "$socket" "$e2e_workdir/stalled" <<'PY' &
import os, socket, struct, sys, time
path, ready = sys.argv[1], sys.argv[2]
held = []
for _ in range(40):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    try:
        s.sendall(struct.pack("<II", 1542, 100))
    except OSError:
        pass  # a program that drops connections has closed this one
    held.append(s)
open(ready, "w").close()
time.sleep(30)
PY
stalled_pid=$!
trap 'kill "$stalled_pid" 2>/dev/null || true; e2e_cleanup' EXIT
wait_for 20 test -e "$e2e_workdir/stalled" || fail "the stalled connections were not made"

pin_through_console

# A running program that does not answer: its acceptor is stopped.
kill -STOP "$app_pid"
set +e
env -u E2E "${app_env[@]}" timeout 20 "$TARVIO_CONSOLE" pin >"$e2e_workdir/third.log" 2>&1
code=$?
set -e
kill -CONT "$app_pid"
[ "$code" -ne 0 ] && [ "$code" -ne 124 ] || fail "an unanswered start exited with $code"
grep -q "正在运行" "$e2e_workdir/third.log" || fail "an unanswered start says nothing: $(cat "$e2e_workdir/third.log")"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
echo "handover_past_stalled_connections: ok"
