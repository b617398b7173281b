// SPDX-License-Identifier: MIT
// node png_rect_equal.mjs <crop.png> <screen.png> <x> <y> [<cx> <cy> <w> <h>]
// Exits 0 when crop.png (or its rectangle cx, cy, w, h) equals the
// same-sized rectangle of screen.png at (x, y), pixel for pixel (RGB; alpha
// ignored). 8-bit RGB/RGBA PNGs only.
import { readFileSync } from "node:fs";
import { inflateSync } from "node:zlib";

function decode(path) {
  const data = readFileSync(path);
  let pos = 8;
  let width = 0, height = 0, colour = 0;
  const idat = [];
  while (pos < data.length) {
    const length = data.readUInt32BE(pos);
    const type = data.toString("latin1", pos + 4, pos + 8);
    const body = data.subarray(pos + 8, pos + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error(`${path}: unsupported bit depth or interlace`);
      colour = body[9];
    } else if (type === "IDAT") {
      idat.push(body);
    }
    pos += 12 + length;
  }
  const channels = { 2: 3, 6: 4 }[colour];
  if (!channels) throw new Error(`${path}: unsupported colour type ${colour}`);
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(stride * height);
  for (let row = 0; row < height; row++) {
    const filter = raw[row * (stride + 1)];
    const line = raw.subarray(row * (stride + 1) + 1, (row + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[row * stride + i - channels] : 0;
      const b = row > 0 ? out[(row - 1) * stride + i] : 0;
      const c = row > 0 && i >= channels ? out[(row - 1) * stride + i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[row * stride + i] = (line[i] + add) & 0xff;
    }
  }
  return { width, height, channels, pixels: out };
}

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
