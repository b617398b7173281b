#!/usr/bin/env bash
# The real program dragging one 3840×2160 pin for two seconds with real X
# input, paced at 100 pointer steps a second. Prints the move commands the
# main thread ran, the snapshots the page received (pushes that arrived), the
# longest gap between two received snapshots (the worst stall a user sees),
# how long the 200 steps took (xdotool waits while the server is busy) and
# the load average. Run in a session:
#   scripts/xsession bash bench/pin_drag_real.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/lib.sh"
for tool in xdotool xclip node jq; do command -v "$tool" >/dev/null || fail "$tool missing"; done

# A screen-like 4K PNG: flat colour with noisy tiles, a few megabytes.
node - "$e2e_workdir/big.png" <<'JS'
const { deflateSync } = require('node:zlib');
const { writeFileSync } = require('node:fs');
const w = 3840, h = 2160;
const raw = Buffer.alloc((w * 4 + 1) * h);
let seed = 7;
for (let y = 0; y < h; y++) {
  const row = y * (w * 4 + 1);
  for (let x = 0; x < w; x++) {
    const busy = ((x / 240 | 0) + (y / 135 | 0)) % 3 === 0;
    seed = (seed * 48271) % 2147483647;
    const p = row + 1 + x * 4;
    raw[p] = busy ? seed & 255 : x >> 4;
    raw[p + 1] = busy ? (seed >> 8) & 255 : (y / 9) | 0;
    raw[p + 2] = 128;
    raw[p + 3] = 255;
  }
}
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (buf) => { let c = ~0; for (const b of buf) c = crcTable[(c ^ b) & 255] ^ (c >>> 8); return ~c >>> 0; };
const chunk = (type, body) => {
  const head = Buffer.alloc(8); head.writeUInt32BE(body.length); head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4); tail.writeUInt32BE(crc(Buffer.concat([Buffer.from(type, 'latin1'), body])));
  return Buffer.concat([head, body, tail]);
};
const ihdr = Buffer.alloc(13); ihdr.writeUInt32BE(w); ihdr.writeUInt32BE(h, 4); ihdr[8] = 8; ihdr[9] = 6;
writeFileSync(process.argv[2], Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
  chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 1 })), chunk('IEND', Buffer.alloc(0))]));
JS
xclip -selection clipboard -t image/png -i "$e2e_workdir/big.png"
start_app TARVIO_PAGES_DIR= E2E_PIN_HOST_ON_SCREEN=1 E2E_PIN_CURSOR=0,0
wait_for 60 report_has '"event":"ready"' || fail "no ready event"
xdotool key F3
wait_for 60 report_has '"name":"snapshot-received"' || fail "no pin"
xdotool mousemove 400 300 sleep 1 mousedown 1
start="$(date -u +%FT%T.%N)"
for step in $(seq 1 200); do xdotool mousemove $((400 + step * 3)) 300 sleep 0.01; done
end="$(date -u +%FT%T.%N)"
xdotool mouseup 1 sleep 1
jq -rs --arg s "$start" --arg e "$end" '
  def t: .at | sub("\\+00:00$"; "") | sub("\\.(?<f>[0-9]{6})[0-9]*$"; "") | strptime("%Y-%m-%dT%H:%M:%S") | mktime;
  def ms: (.at | capture("\\.(?<f>[0-9]{6})").f | tonumber) / 1000000 + t;
  [.[] | select(.at >= $s and .at <= $e)] as $in
  | ($in | map(select(.event == "shared-pin-moved")) | length) as $moves
  | ($in | map(select(.name == "snapshot-received")) | map(ms)) as $got
  | "drag: \($moves) moves, \($got | length) snapshots received, longest gap between snapshots \(
      [range(1; $got | length) as $i | $got[$i] - $got[$i - 1]] | max // 0 | . * 1000 | floor) ms"
' "$e2e_workdir/report.jsonl"
echo "pointer steps: 200 between $start and $end ($(( $(date -d "$end" +%s%N) / 1000000 - $(date -d "$start" +%s%N) / 1000000 )) ms)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
