// SPDX-License-Identifier: MIT
// node png_box_changed.mjs <screen.png> <desktop.png> <x,y,w,h>
// Prints the share (0 to 1) of the box's pixels on the screen that show
// neither the desktop as it was nor the desktop dimmed to half: what the
// overlay's page drew there of its own (a panel, the magnifier, a pointer).
import { decode } from "../e2e/png_decode.mjs";

const [screenPath, desktopPath, boxText] = process.argv.slice(2);
const screen = decode(screenPath), desktop = decode(desktopPath);
const [bx, by, bw, bh] = boxText.split(",").map(Number);
const near = (a, b, tolerance) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);
const rgb = (img, x, y) => [0, 1, 2].map((c) => img.pixels[(y * img.width + x) * img.channels + c]);
let changed = 0, all = 0;
for (let y = Math.max(by, 0); y < Math.min(by + bh, screen.height); y++) {
  for (let x = Math.max(bx, 0); x < Math.min(bx + bw, screen.width); x++) {
    const now = rgb(screen, x, y), was = rgb(desktop, x, y);
    all++;
    if (!near(now, was, 2) && !near(now, was.map((v) => v >> 1), 3)) changed++;
  }
}
console.log((all === 0 ? 0 : changed / all).toFixed(4));
