// SPDX-License-Identifier: MIT
// node scroll_rest_truth.mjs <x> <y> <width> <height> <out.png> <screen.png>…
// The truth for a terminal: screens taken while it stood still, each a few
// lines further down, cut to the selection and joined where they overlap.
// Every line of the terminal is its own (numbered), so the one overlap where
// all rows agree is the only one; screens that share no rows fail.
import { decode } from '../e2e/png_decode.mjs';
import { writeRgbPng } from '../e2e/png_encode.mjs';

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

writeRgbPng(out, width, truth);
console.log(truth.length);
