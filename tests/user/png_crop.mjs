// SPDX-License-Identifier: MIT
// node png_crop.mjs <in.png> <out.png> <x,y,w,h> [scale]
// The box of a screenshot as a PNG of its own, each pixel made scale × scale
// (default 1): text recognition reads a small window's lines better at 2,
// and nothing beside the box joins them.
import { decode } from '../e2e/png_decode.mjs';
import { writeRgbPng } from '../e2e/png_encode.mjs';

const [input, output, box, scaleText] = process.argv.slice(2);
const image = decode(input);
const [x0, y0, w, h] = box.split(',').map(Number);
const scale = Number(scaleText ?? 1);
const rows = [];
for (let y = 0; y < h * scale; y++) {
  const row = Buffer.alloc(w * scale * 3);
  const sy = Math.min(image.height - 1, y0 + Math.floor(y / scale));
  for (let x = 0; x < w * scale; x++) {
    const sx = Math.min(image.width - 1, x0 + Math.floor(x / scale));
    const at = (sy * image.width + sx) * image.channels;
    row[x * 3] = image.pixels[at], row[x * 3 + 1] = image.pixels[at + 1], row[x * 3 + 2] = image.pixels[at + 2];
  }
  rows.push(row);
}
writeRgbPng(output, w * scale, rows);
