// SPDX-License-Identifier: MIT
// node scroll_compare.mjs <capture.png> <truth.png> <x> <y> <width> <height> [masks]
// Exits 0 when the capture is exactly the truth's strip of that size that
// starts at (x, y). `masks` (JSON, page boxes {x, y, width, height}) are
// left out of both pictures: what changes by itself (a spinner, a caret)
// shows another moment in each. Otherwise it says how the
// rows went wrong: where the capture jumps ahead in the page (rows lost) or
// back (rows doubled), and rows found nowhere in the page (seams: pixels
// that are not the page's).
import { decode } from '../e2e/png_decode.mjs';

const [capturePath, truthPath, xs, ys, ws, hs, maskText] = process.argv.slice(2);
const capture = decode(capturePath);
const truth = decode(truthPath);
const [x0, y0, wantWidth, wantHeight] = [xs, ys, ws, hs].map(Number);
const width = Math.min(capture.width, truth.width - x0);

// Masked pixels become black in both: the truth's at their page place, the
// capture's where that place falls when its rows are the page's from y0.
function blank(image, box, dx, dy) {
  for (let y = Math.max(0, box.y - dy); y < Math.min(image.height, box.y + box.height - dy); y++) {
    for (let x = Math.max(0, box.x - dx); x < Math.min(image.width, box.x + box.width - dx); x++) {
      const at = (y * image.width + x) * image.channels;
      image.pixels[at] = image.pixels[at + 1] = image.pixels[at + 2] = 0;
    }
  }
}
for (const box of JSON.parse(maskText || '[]')) {
  blank(truth, box, 0, 0);
  blank(capture, box, x0, y0);
}

function rowOf(image, y, x) {
  const out = Buffer.alloc(width * 3);
  for (let i = 0; i < width; i++) {
    const at = (y * image.width + x + i) * image.channels;
    out[i * 3] = image.pixels[at], out[i * 3 + 1] = image.pixels[at + 1], out[i * 3 + 2] = image.pixels[at + 2];
  }
  return out.toString('latin1');
}

const captureRows = Array.from({ length: capture.height }, (_, y) => rowOf(capture, y, 0));
const truthRows = Array.from({ length: truth.height }, (_, y) => rowOf(truth, y, x0));
const positions = new Map();
truthRows.forEach((row, y) => positions.set(row, [...(positions.get(row) ?? []), y]));

// Follows the capture down the page: a row that is not the next page row
// either continues a run found elsewhere in the page (a jump) or is found
// nowhere at all.
const RUN = 24;
let expected = y0;
let lost = 0, doubled = 0, foreign = 0;
const events = [];
for (let y = 0; y < captureRows.length; y++) {
  if (expected < truthRows.length && captureRows[y] === truthRows[expected]) {
    expected++;
    continue;
  }
  const starts = (positions.get(captureRows[y]) ?? []).filter((p) => {
    for (let k = 1; k < RUN && y + k < captureRows.length; k++) {
      if (captureRows[y + k] !== truthRows[p + k]) return false;
    }
    return true;
  });
  if (starts.length === 0) {
    foreign++;
    if (events.length < 20) events.push(`row ${y}: not in the page`);
    expected++;
    continue;
  }
  const next = starts.reduce((a, b) => (Math.abs(b - expected) < Math.abs(a - expected) ? b : a));
  if (next > expected) lost += next - expected;
  else doubled += expected - next;
  if (events.length < 20) events.push(`row ${y}: page row ${next} instead of ${expected}`);
  expected = next + 1;
}

const size = `${capture.width}x${capture.height}`;
const wantSize = `${wantWidth}x${wantHeight}`;
console.log(`capture ${size} (page strip ${wantSize} from row ${y0}): rows lost ${lost}, rows doubled ${doubled}, rows not of the page ${foreign}`);
for (const e of events) console.log(`  ${e}`);
const exact = capture.width === wantWidth && capture.height === wantHeight && lost === 0 && doubled === 0 && foreign === 0 && expected === y0 + wantHeight;
process.exit(exact ? 0 : 1);
