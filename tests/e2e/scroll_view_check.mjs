// SPDX-License-Identifier: MIT
// node scroll_view_check.mjs <capture.png> <x> <first row> <width> <height>
// Exits 0 when the PNG is exactly the column strip of the scroll view's
// picture (R = y mod 256, G = y div 256, B = (x + y² div 64) mod 256) starting at
// (x, first row), width × height pixels. A height "any" accepts every height
// of at least one row: the capture must then be a true prefix of the strip.
import { decode } from "./png_decode.mjs";

const [path, xs, ys, ws, hs] = process.argv.slice(2);
const image = decode(path);
const [x0, y0, width] = [xs, ys, ws].map(Number);
const height = hs === 'any' ? image.height : Number(hs);
const seen = image.pixels;
const first = [seen[0], seen[1], seen[2]];
console.log(`capture ${image.width}x${image.height}, first pixel shows picture row ${first[1] * 256 + first[0]}`);
if (image.width !== width || image.height !== height) {
  console.error(`size ${image.width}x${image.height}, expected ${width}x${height}`);
  process.exit(1);
}
let differing = 0;
let firstBad = null;
for (let y = 0; y < height; y++) {
  for (let x = 0; x < width; x++) {
    const at = (y * width + x) * image.channels;
    const py = y0 + y, px = x0 + x;
    const want = [py % 256, Math.floor(py / 256), (px + Math.floor((py * py) / 64)) % 256];
    for (let ch = 0; ch < 3; ch++) {
      if (seen[at + ch] !== want[ch]) {
        differing++;
        firstBad ??= { x, y, got: [seen[at], seen[at + 1], seen[at + 2]], want };
      }
    }
  }
}
if (differing > 0) {
  console.error(`${differing} samples differ; first at ${JSON.stringify(firstBad)}`);
  process.exit(1);
}
