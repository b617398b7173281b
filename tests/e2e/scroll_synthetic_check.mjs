// SPDX-License-Identifier: MIT
// node scroll_synthetic_check.mjs <capture.png>
// Exits 0 when the PNG is the 320 × 1600 end-to-end scroll picture:
// R = y mod 256, G = (y ÷ 4) mod 256, B = (y ÷ 8 + x) mod 256.
import { decode } from "./png_decode.mjs";

const image = decode(process.argv[2]);
if (image.width !== 320 || image.height !== 1600) {
  console.error(`size ${image.width}x${image.height}, expected 320x1600`);
  process.exit(1);
}
let differing = 0;
for (let y = 0; y < image.height; y++) {
  for (let x = 0; x < image.width; x++) {
    const at = (y * image.width + x) * image.channels;
    const want = [y % 256, Math.floor(y / 4) % 256, (Math.floor(y / 8) + x) % 256];
    for (let ch = 0; ch < 3; ch++) if (image.pixels[at + ch] !== want[ch]) differing++;
  }
}
if (differing > 0) {
  console.error(`${differing} samples differ`);
  process.exit(1);
}
