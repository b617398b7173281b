// SPDX-License-Identifier: MIT
// node png_rect_equal.mjs <crop.png> <screen.png> <x> <y> [<cx> <cy> <w> <h>]
// Exits 0 when crop.png (or its rectangle cx, cy, w, h) equals the
// same-sized rectangle of screen.png at (x, y), pixel for pixel (RGB; alpha
// ignored). 8-bit RGB/RGBA PNGs only.
import { decode } from "./png_decode.mjs";

const [cropPath, screenPath, xs, ys, ...part] = process.argv.slice(2);
const crop = decode(cropPath), screen = decode(screenPath);
const x0 = Number(xs), y0 = Number(ys);
const [cx, cy, w, h] = part.length === 4 ? part.map(Number) : [0, 0, crop.width, crop.height];
let differing = 0;
for (let y = 0; y < h; y++) {
  for (let x = 0; x < w; x++) {
    for (let ch = 0; ch < 3; ch++) {
      const a = crop.pixels[((y + cy) * crop.width + x + cx) * crop.channels + ch];
      const b = screen.pixels[((y + y0) * screen.width + x + x0) * screen.channels + ch];
      if (a !== b) differing++;
    }
  }
}
console.log(`${w}x${h}, ${differing} differing samples`);
process.exit(differing === 0 ? 0 : 1);
