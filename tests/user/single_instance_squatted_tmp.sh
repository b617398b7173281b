#!/usr/bin/env bash
# Without XDG_RUNTIME_DIR the program meets its other starts in
# /tmp/tarvio-<uid>. When another account made that folder first, the single
# instance still holds: the program and a later `tarvio pin` meet in a private
# folder under the user's cache folder, and no second program starts. The
# squatted folder is a folder of nobody's, bound over /tmp/tarvio-<uid> in a
# mount namespace of this test's own, so the machine's /tmp is left alone.
if [ -z "${TARVIO_TEST_OWN_MOUNTS:-}" ]; then
  exec unshare --mount --propagation private env TARVIO_TEST_OWN_MOUNTS=1 bash "$0" "$@" ||
    { echo "FAIL: unshare --mount is needed (root, util-linux)" >&2; exit 1; }
fi
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

uid="$(id -u)"
shared="/tmp/tarvio-$uid"
squat="$e2e_workdir/squat"
mkdir -p "$squat"
chown 65534:65534 "$squat" || fail "cannot give a folder to nobody (run as root)"
chmod 700 "$squat"
# The mount point is the machine's own; a run beside this one may make it too.
mkdir -p -m 700 "$shared"
mount --bind "$squat" "$shared" || fail "cannot bind the squatted folder over $shared"
[ "$(stat -c %u "$shared")" = 65534 ] || fail "$shared is not the squatted folder"

# XDG_RUNTIME_DIR empty counts as unset.
start_app_as_user XDG_RUNTIME_DIR=
own="$e2e_workdir/home/.cache/tarvio-$uid"
wait_for 60 test -S "$own/com.tarvio.app-siw.sock" || fail "no hand-over socket in $own: $(ls -la "$e2e_workdir/home/.cache" 2>&1)"
[ "$(stat -c '%u %a' "$own")" = "$uid 700" ] || fail "$own is not private: $(stat -c '%U %a' "$own")"
wait_for 60 report_has '"event":"ready"' || fail "the program did not get ready"

pin_through_console
others="$(own_processes "$TARVIO_APP" | grep -vx "$app_pid" || true)"
[ -z "$others" ] || fail "a second program runs: $others"
echo "single_instance_squatted_tmp: ok"
