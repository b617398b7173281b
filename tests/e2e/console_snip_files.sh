#!/usr/bin/env bash
# Where `tarvio snip --out` puts its file: the name then holds the new
# picture, a symbolic link planted at the name is replaced instead of being
# written through, and a write that fails (the file too large for the
# process's limit; a folder at the name) leaves what was there as it was and
# no temporary file beside it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
CONSOLE="${TARVIO_BUILD_DIR:-$E2E_ROOT/build/release}/apps/tarvio/tarvio"
[ -x "$CONSOLE" ] || fail "the console program is not built at $CONSOLE"
snip() { HOME="$e2e_workdir/home" "$CONSOLE" snip "$@"; }
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }
no_temporary_left() {
  local left
  left="$(find . -maxdepth 2 -name '*.tmp*')"
  [ -z "$left" ] || fail "temporary files left behind: $left"
}

# A fine grid, so that no picture of the screen compresses to a few bytes.
xsetroot -mod 7 5 -fg '#d02040' -bg '#2040d0'
cd "$e2e_workdir"

# 1. Over an old file and through a planted link.
echo "old picture" >shot.png
snip --rect 0,0,200,100 --out shot.png >/dev/null || fail "snip over an old file failed"
is_png shot.png || fail "shot.png is not the new picture"
echo "someone else's file" >victim.txt
ln -s victim.txt link.png
snip --rect 0,0,200,100 --out link.png >/dev/null || fail "snip to a linked name failed"
[ "$(cat victim.txt)" = "someone else's file" ] || fail "the snip was written through the link"
[ ! -L link.png ] || fail "link.png is still a link"
is_png link.png || fail "link.png is not the new picture"
no_temporary_left

# 2. Failed writes: the exact error line, exit 1, the old content kept.
cp shot.png kept.png
mkdir -p folder.png && echo inside >folder.png/inside
check_failed_write() {  # <name> <error text> <command…>
  local name="$1" text="$2" status=0
  shift 2
  cp -a "$name" "before-$name"
  "$@" 2>err.txt >out.txt || status=$?
  [ "$status" = 1 ] || fail "$name: exit status $status, not 1"
  [ "$(cat err.txt)" = "snip 失败: 写文件 $name: $text" ] || fail "$name: stderr was: $(cat err.txt)"
  [ ! -s out.txt ] || fail "$name: printed $(cat out.txt)"
  diff -r "before-$name" "$name" >/dev/null || fail "$name changed"
  no_temporary_left
}
# The file size limit makes the write itself fail, past the first bytes.
too_large() { (trap '' XFSZ; ulimit -f 2; snip --out kept.png); }
check_failed_write kept.png "File too large" too_large
check_failed_write folder.png "Is a directory" snip --rect 0,0,20,20 --out folder.png
echo "console_snip_files: ok"
