// SPDX-License-Identifier: MIT
// node scroll_compare_backdrop.mjs <capture.png> <white.png> <black.png> <x> <y> <width> <height>
// For a page over a background fixed to the window: no whole-page rendering
// can show the background as a scrolled window shows it behind each part of
// the page, so the page's own content is compared. The page rendered whole
// over plain white and over plain black tells, pixel by pixel, what the
// content covers: where both agree it covers the pixel whole, and the
// capture must show exactly that; where they show plain white and plain
// black it leaves the background bare, and the capture must show background
// there (no ink: every channel 140 or more); edges of glyphs, blended with
// whatever lies behind, are not compared. Exits 0 when the capture is that
// strip, every row once and in order; otherwise says where rows were lost,
// doubled, or are not the page's.
import { decode } from '../e2e/png_decode.mjs';

const [capturePath, whitePath, blackPath, xs, ys, ws, hs] = process.argv.slice(2);
const capture = decode(capturePath);
const white = decode(whitePath);
const black = decode(blackPath);
const [x0, y0, wantWidth, wantHeight] = [xs, ys, ws, hs].map(Number);
const width = Math.min(capture.width, white.width - x0);
const BARE = 140;

const px = (image, x, y) => {
  const at = (y * image.width + x) * image.channels;
  return [image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]];
};
// Per page row: the covered pixels (column, colour) and the bare columns.
const truth = Array.from({ length: white.height }, (_, y) => {
  const covered = [], bare = [];
  for (let i = 0; i < width; i++) {
    const w = px(white, x0 + i, y), b = px(black, x0 + i, y);
    if (w[0] === b[0] && w[1] === b[1] && w[2] === b[2]) covered.push([i, w]);
    else if (w.every((v) => v === 255) && b.every((v) => v === 0)) bare.push(i);
  }
  return { covered, bare, key: covered.map(([i, c]) => `${i}:${c}`).join(' ') };
});
const fits = (y, t) => {
  if (t < 0 || t >= truth.length) return false;
  for (const [i, c] of truth[t].covered) {
    const p = px(capture, i, y);
    if (p[0] !== c[0] || p[1] !== c[1] || p[2] !== c[2]) return false;
  }
  for (const i of truth[t].bare) {
    if (px(capture, i, y).some((v) => v < BARE)) return false;
  }
  return true;
};

// Follows the capture down the page as scroll_compare.mjs does: a row that is
// not the next page row continues a run of 24 found near it (a jump), or is
// found nowhere.
const RUN = 24;
let expected = y0;
let lost = 0, doubled = 0, foreign = 0;
const events = [];
for (let y = 0; y < capture.height; y++) {
  if (fits(y, expected)) {
    expected++;
    continue;
  }
  let next = -1;
  for (let d = 1; d < 4000 && next < 0; d++) {
    for (const t of [expected + d, expected - d]) {
      let ok = true;
      for (let k = 0; k < RUN && ok && y + k < capture.height; k++) ok = fits(y + k, t + k);
      if (ok && t >= 0 && t < truth.length) { next = t; break; }
    }
  }
  if (next < 0) {
    foreign++;
    if (events.length < 20) events.push(`row ${y}: not in the page`);
    expected++;
    continue;
  }
  if (next > expected) lost += next - expected;
  else doubled += expected - next;
  if (events.length < 20) events.push(`row ${y}: page row ${next} instead of ${expected}`);
  expected = next + 1;
}
const covered = truth.slice(y0, y0 + wantHeight).reduce((n, t) => n + t.covered.length, 0);
console.log(`capture ${capture.width}x${capture.height} (page strip ${wantWidth}x${wantHeight} from row ${y0}, ${covered} covered pixels compared): rows lost ${lost}, rows doubled ${doubled}, rows not of the page ${foreign}`);
for (const e of events) console.log(`  ${e}`);
const exact = capture.width === wantWidth && capture.height === wantHeight && lost === 0 && doubled === 0 &&
  foreign === 0 && expected === y0 + wantHeight;
process.exit(exact ? 0 : 1);
