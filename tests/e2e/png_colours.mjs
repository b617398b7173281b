// SPDX-License-Identifier: MIT
// node png_colours.mjs <RRGGBB> <RRGGBB> <file.png>…
// Exits 0 when every file holds one of the two colours and not the other:
// each shows one moment of a screen that flips between them. (Other colours
// may show a moment between two flips.) Prints how many pixels of each
// colour, and of any other, a file holds.
import { decode } from "./png_decode.mjs";

const [first, second, ...files] = process.argv.slice(2);
const wanted = [first, second].map((hex) => [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16)));
let bad = 0;
for (const file of files) {
  const png = decode(file);
  const counts = [0, 0, 0];
  for (let at = 0; at < png.pixels.length; at += png.channels) {
    const which = wanted.findIndex(
      ([r, g, b]) => png.pixels[at] === r && png.pixels[at + 1] === g && png.pixels[at + 2] === b);
    counts[which < 0 ? 2 : which]++;
  }
  const one = counts[0] > 0 !== counts[1] > 0;
  if (!one) bad++;
  console.log(`${file}: ${counts[0]} × #${first}, ${counts[1]} × #${second}, ${counts[2]} other${one ? "" : "  NOT ONE MOMENT"}`);
}
process.exit(bad === 0 ? 0 : 1);
