// SPDX-License-Identifier: MIT
// node selection_shown.mjs <screen.png> <desktop.png> <x> <y> <w> <h> [<skip x,y,w,h>]
// Exits 0 when the screen shows the selection (x, y, w, h) of a snip of the
// desktop as the overlay draws it: inside, away from the edges (and from the
// skipped box, where the page may show something of its own), the desktop
// as it was; the frame along the left and top edges in the selection colour
// (#4a9eff); left of it and above it, the desktop dimmed to half. Prints what
// differs otherwise.
import { decode } from "../e2e/png_decode.mjs";

const [screenPath, desktopPath, ...box] = process.argv.slice(2);
const [x0, y0, w, h] = box.slice(0, 4).map(Number);
const [sx, sy, sw, sh] = (box[4] ?? "0,0,0,0").split(",").map(Number);
const skipped = (x, y) => x >= sx && y >= sy && x < sx + sw && y < sy + sh;
const screen = decode(screenPath), desktop = decode(desktopPath);
const rgb = (img, x, y) => {
  const i = (y * img.width + x) * img.channels;
  return [img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]];
};
const near = (a, b, tolerance) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);
const problems = [];
const check = (what, x, y, want, tolerance) => {
  const got = rgb(screen, x, y);
  if (!near(got, want, tolerance)) problems.push(`${what} at ${x},${y}: ${got} instead of ${want}`);
};
for (let y = y0 + 12; y < y0 + h - 12; y += 23) {
  for (let x = x0 + 12; x < x0 + w - 12; x += 29) {
    if (!skipped(x, y)) check("inside", x, y, rgb(desktop, x, y), 0);
  }
  check("frame", x0, y, [0x4a, 0x9e, 0xff], 0);
  check("dimmed", x0 - 40, y, rgb(desktop, x0 - 40, y).map((v) => v >> 1), 3);
}
for (let x = x0 + 40; x < x0 + w - 12; x += 29) {
  check("frame", x, y0, [0x4a, 0x9e, 0xff], 0);
  check("dimmed", x, y0 - 60, rgb(desktop, x, y0 - 60).map((v) => v >> 1), 3);
}
for (const p of problems.slice(0, 8)) console.log(p);
console.log(`${problems.length} points differ`);
process.exit(problems.length === 0 ? 0 : 1);
