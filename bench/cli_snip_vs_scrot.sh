#!/usr/bin/env bash
# Times the console program's scripted snip against scrot on the same screen:
# a private X session (3840×2160 unless told otherwise) showing a UI-like page
# (Chromium in kiosk mode), `tarvio snip --rect 0,0,W,H --out a.png` against
# `scrot -o b.png`, with hyperfine. Prints hyperfine's table, both medians,
# their ratio and both file sizes, and compares the two files' pixels.
#   bench/cli_snip_vs_scrot.sh [runs] [WxH]   (build first: scripts/test or cmake --build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARVIO_BUILD_DIR:-$root/build/release}"
runs="${1:-20}"
size="${2:-3840x2160}"
[[ "$size" =~ ^([0-9]+)x([0-9]+)$ ]] || { echo "size must be WxH, not $size" >&2; exit 2; }
width="${BASH_REMATCH[1]}" height="${BASH_REMATCH[2]}"

if [ "${CLI_BENCH_INSIDE:-}" != 1 ]; then
  for tool in scrot hyperfine chromium xdotool node; do
    command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install $tool" >&2; exit 1; }
  done
  [ -x "$build/apps/tarvio/tarvio" ] || { echo "missing $build/apps/tarvio/tarvio: build first" >&2; exit 1; }
  export CLI_BENCH_INSIDE=1 TARVIO_BUILD_DIR="$build"
  exec env TARVIO_SCREEN="${size}x24" "$root/scripts/xsession" bash "$0" "$runs" "$size"
fi

work="$(mktemp -d)"
browser_pid=""
# The browser's helpers may still write its profile while they exit: wait for
# the browser, and let a last straggler's file not fail the run.
trap '[ -n "$browser_pid" ] && kill "$browser_pid" 2>/dev/null && wait "$browser_pid" 2>/dev/null; rm -rf "$work" 2>/dev/null || true' EXIT

# A desktop-application look: toolbar, side bar, a long list of rows with
# text and coloured badges, an editor pane of monospaced text.
{
  echo '<!doctype html><meta charset="utf-8"><style>
  *{caret-color:transparent}
  body{margin:0;font:15px "Noto Sans",sans-serif;background:#f4f5f7;color:#222;display:grid;grid-template:56px 1fr/320px 1fr 1fr;height:100vh}
  header{grid-column:1/4;background:linear-gradient(#3b4a63,#2c3850);color:#fff;display:flex;gap:18px;align-items:center;padding:0 20px}
  header b{background:#5b7bd5;border-radius:6px;padding:6px 14px}
  nav{background:#e8eaef;padding:12px;overflow:hidden}nav div{padding:8px;border-radius:6px}nav div:nth-child(3n){background:#d5dbe8}
  main{overflow:hidden;padding:8px}main div{display:flex;gap:12px;padding:6px;border-bottom:1px solid #ddd}
  main i{width:16px;height:16px;border-radius:4px;display:inline-block}
  pre{margin:0;padding:12px;background:#1e2230;color:#cfd6e6;font:14px "Noto Sans Mono",monospace;overflow:hidden}
  </style><header>'
  for t in File Edit View Selection Tools Window Help; do echo "<span>$t</span>"; done
  echo '<b>Share</b></header><nav>'
  for i in $(seq 1 60); do echo "<div>Folder $i — project files</div>"; done
  echo '</nav><main>'
  for i in $(seq 1 110); do
    echo "<div><i style=\"background:hsl($((i * 37 % 360)),60%,55%)\"></i><span>report-$i.pdf</span><span>$((i * 13 % 97)) KB</span><span>2026-12-$((i % 28 + 1)) 10:$((i % 60))</span></div>"
  done
  echo '</main><pre>'
  for i in $(seq 1 130); do echo "  $i  const value$i = compute(input[$i], { scale: $((i % 7)), label: \"row $i\" });"; done
  echo '</pre>'
} >"$work/ui.html"

# No password store: the keyring's prompt would stand over the page, its caret
# blinking between the two snips.
chromium --no-sandbox --kiosk --no-first-run --disable-gpu --password-store=basic --user-data-dir="$work/profile" \
  --window-position=0,0 --window-size="$width,$height" "file://$work/ui.html" >"$work/browser.log" 2>&1 &
browser_pid=$!
for _ in $(seq 1 200); do
  xdotool search --onlyvisible --class chromium >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 3  # let the first paint settle; this is a benchmark, not a test

console="$TARVIO_BUILD_DIR/apps/tarvio/tarvio"
cd "$work"
hyperfine --warmup 3 --runs "$runs" --export-json "$work/times.json" \
  -n tarvio "$console snip --rect 0,0,$width,$height --out $work/a.png" \
  -n scrot "scrot -o $work/b.png"
# Where the console's time goes, each row adding one step to the one above:
# process start (help), the display list and one pixel, the whole screen
# captured and coded (written to /dev/null), and the file written.
hyperfine --warmup 3 --runs "$runs" --export-json "$work/steps.json" \
  -n start "$console help" \
  -n list+1px "$console snip --rect 0,0,1,1 --out $work/one.png" \
  -n capture+encode "$console snip --rect 0,0,$width,$height --out /dev/null" \
  -n +write "$console snip --rect 0,0,$width,$height --out $work/c.png" >/dev/null
python3 - "$work/times.json" "$work/a.png" "$work/b.png" "$work/steps.json" <<'PY'
import json, os, sys
times = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
t, s = times["tarvio"]["median"], times["scrot"]["median"]
a, b = os.path.getsize(sys.argv[2]), os.path.getsize(sys.argv[3])
print(f"median wall: tarvio {t*1000:.1f} ms, scrot {s*1000:.1f} ms, ratio {t/s:.3f}")
print(f"file: tarvio {a} bytes, scrot {b} bytes, ratio {a/b:.3f}")
steps = json.load(open(sys.argv[4]))["results"]
before = 0.0
for step in steps:
    m = step["median"]
    print(f"step {step['command']:>15}: median {m*1000:7.1f} ms (+{(m-before)*1000:.1f})")
    before = m
PY
# The same screen in both files, sample by sample (the page stands still).
echo "pixels: $(node "$root/tests/e2e/png_rect_equal.mjs" "$work/a.png" "$work/b.png" 0 0 || true)"
echo "screen: $size, load: $(cut -d' ' -f1-3 /proc/loadavg)"
