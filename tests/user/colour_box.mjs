// SPDX-License-Identifier: MIT
// node colour_box.mjs <screen.png> <r> <g> <b>
// Prints "x y width height" of the bounding box of the pixels of exactly that
// colour, or exits 1 when there is none. 8-bit RGB/RGBA PNGs only.
import { decode } from "../e2e/png_decode.mjs";

const [path, ...rgb] = process.argv.slice(2);
const [r, g, b] = rgb.map(Number);
const img = decode(path);
let left = Infinity, top = Infinity, right = -1, bottom = -1;
for (let y = 0; y < img.height; y++) {
  for (let x = 0; x < img.width; x++) {
    const i = (y * img.width + x) * img.channels;
    if (img.pixels[i] !== r || img.pixels[i + 1] !== g || img.pixels[i + 2] !== b) continue;
    left = Math.min(left, x);
    top = Math.min(top, y);
    right = Math.max(right, x);
    bottom = Math.max(bottom, y);
  }
}
if (right < 0) process.exit(1);
console.log(left, top, right - left + 1, bottom - top + 1);
