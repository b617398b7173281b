// SPDX-License-Identifier: MIT
// node pin_shadow_profile.mjs <desktop.png> <shot.png> <left,top,right,bottom>
// The box is a pin's drawn box (right and bottom exclusive). Walks outwards
// from the middle of each side, from the first pixel outside the box, and
// checks the soft shadow there: darker than the desktop next to the box,
// never darker further out, and gone 24 px out. Prints each side's darkness
// (the desktop's mean RGB less the shot's) and exits 1 with the reason when
// a check fails.
import { decode } from "../e2e/png_decode.mjs";

const [desktopPath, shotPath, boxText] = process.argv.slice(2);
const desktop = decode(desktopPath), shot = decode(shotPath);
const [left, top, right, bottom] = boxText.split(",").map(Number);
const mean = (img, x, y) => {
  const i = (y * img.width + x) * img.channels;
  return (img.pixels[i] + img.pixels[i + 1] + img.pixels[i + 2]) / 3;
};
const darkness = (x, y) => mean(desktop, x, y) - mean(shot, x, y);
const midX = Math.floor((left + right) / 2), midY = Math.floor((top + bottom) / 2);
const sides = {
  below: (d) => [midX, bottom + d],
  above: (d) => [midX, top - 1 - d],
  left: (d) => [left - 1 - d, midY],
  right: (d) => [right + d, midY],
};
const failures = [];
for (const [side, at] of Object.entries(sides)) {
  const profile = [];
  for (let d = 0; d <= 24; d++) profile.push(Math.round(darkness(...at(d))));
  console.log(`${side}: ${profile.join(" ")}`);
  if (profile[0] < 6) failures.push(`${side}: next to the box only ${profile[0]} darker than the desktop`);
  for (let d = 1; d < profile.length; d++) {
    if (profile[d] > profile[d - 1] + 2) failures.push(`${side}: darker ${d} px out (${profile[d]}) than ${d - 1} px out (${profile[d - 1]})`);
  }
  if (Math.abs(profile[24]) > 2) failures.push(`${side}: still ${profile[24]} darker 24 px out`);
}
if (failures.length === 0) process.exit(0);
console.log(failures.join("; "));
process.exit(1);
