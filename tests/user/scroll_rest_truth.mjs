// SPDX-License-Identifier: MIT
// node scroll_rest_truth.mjs <x> <y> <width> <height> <out.png> <screen.png>…
// The truth for a terminal: screens taken while it stood still, each a few
// lines further down, cut to the selection and joined where they overlap.
// Every line of the terminal is its own (numbered), so the one overlap where
// all rows agree is the only one; screens that share no rows fail.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { decode } from '../e2e/png_decode.mjs';

const [xs, ys, ws, hs, out, ...screens] = process.argv.slice(2);
const [x0, y0, width, height] = [xs, ys, ws, hs].map(Number);

function rowsOf(path) {
  const image = decode(path);
  const rows = [];
  for (let y = y0; y < y0 + height; y++) {
    const row = Buffer.alloc(width * 3);
    for (let x = 0; x < width; x++) {
      const at = (y * image.width + x0 + x) * image.channels;
      row[x * 3] = image.pixels[at], row[x * 3 + 1] = image.pixels[at + 1], row[x * 3 + 2] = image.pixels[at + 2];
    }
    rows.push(row);
  }
  return rows;
}

const truth = rowsOf(screens[0]);
for (const path of screens.slice(1)) {
  const next = rowsOf(path);
  // The largest overlap where every row agrees: the next screen's first rows
  // are the truth's last ones.
  let joined = false;
  for (let shared = height - 1; shared >= 8 && !joined; shared--) {
    const start = truth.length - shared;
    let agree = true;
    for (let k = 0; k < shared && agree; k++) agree = next[k].equals(truth[start + k]);
    if (agree) {
      truth.push(...next.slice(shared));
      joined = true;
    }
  }
  if (!joined) throw new Error(`${path} shares no rows with the screens before it`);
}

function crc32(buffer) {
  let c = ~0;
  for (const byte of buffer) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
  }
  return ~c >>> 0;
}
function chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, tail]);
}
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(width, 0);
ihdr.writeUInt32BE(truth.length, 4);
ihdr[8] = 8, ihdr[9] = 2;
const raw = Buffer.concat(truth.flatMap((row) => [Buffer.from([0]), row]));
writeFileSync(out, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
  chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]));
console.log(truth.length);
