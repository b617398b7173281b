// SPDX-License-Identifier: MIT
// node png_colours.mjs <RRGGBB> <RRGGBB> <file.png>…
// Exits 0 when no file holds both colours: each shows one moment of a screen
// that flips between them. Prints how many pixels of each colour a file holds.
import { decode } from "./png_decode.mjs";

const [first, second, ...files] = process.argv.slice(2);
const wanted = [first, second].map((hex) => [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16)));
let mixed = 0;
for (const file of files) {
  const png = decode(file);
  const counts = [0, 0];
  for (let at = 0; at < png.pixels.length; at += png.channels) {
    wanted.forEach(([r, g, b], which) => {
      if (png.pixels[at] === r && png.pixels[at + 1] === g && png.pixels[at + 2] === b) counts[which]++;
    });
  }
  const both = counts[0] > 0 && counts[1] > 0;
  if (both) mixed++;
  console.log(`${file}: ${counts[0]} × #${first}, ${counts[1]} × #${second}${both ? "  MIXED" : ""}`);
}
process.exit(mixed === 0 ? 0 : 1);
