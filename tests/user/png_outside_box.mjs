// SPDX-License-Identifier: MIT
// node png_outside_box.mjs <a.png> <b.png> <region x,y,w,h> <box x,y,w,h>...
// Exits 0 when a.png and b.png agree (RGB) at every pixel of the region
// that lies outside every box; otherwise prints how many differ and where
// the first few are, and exits 1.
import { decode } from "../e2e/png_decode.mjs";

const [aPath, bPath, regionText, ...boxTexts] = process.argv.slice(2);
const a = decode(aPath), b = decode(bPath);
const [rx, ry, rw, rh] = regionText.split(",").map(Number);
const boxes = boxTexts.map((text) => text.split(",").map(Number));
const inBox = (x, y) => boxes.some(([bx, by, bw, bh]) => x >= bx && x < bx + bw && y >= by && y < by + bh);
const rgb = (img, x, y) => [0, 1, 2].map((c) => img.pixels[(y * img.width + x) * img.channels + c]).join(",");
const differing = [];
for (let y = ry; y < ry + rh; y++) {
  for (let x = rx; x < rx + rw; x++) {
    if (inBox(x, y)) continue;
    if (rgb(a, x, y) !== rgb(b, x, y)) differing.push(`(${x},${y}) ${rgb(a, x, y)} / ${rgb(b, x, y)}`);
  }
}
if (differing.length === 0) process.exit(0);
console.log(`${differing.length} pixels differ outside ${boxTexts.join(" ")}, first: ${differing.slice(0, 6).join("; ")}`);
process.exit(1);
