// SPDX-License-Identifier: MIT
// node scroll_locate.mjs <screen.png>
// Prints "x y", the screen position of the test page's top-left corner: where
// its marker (4 × 4 pixels of a colour found nowhere else) begins.
import { decode } from '../e2e/png_decode.mjs';
import { MARKER } from './scroll_page.mjs';

const screen = decode(process.argv[2]);
const { width, height, channels, pixels } = screen;
for (let y = 0; y + 3 < height; y++) {
  for (let x = 0; x + 3 < width; x++) {
    const at = (y * width + x) * channels;
    if (pixels[at] === MARKER[0] && pixels[at + 1] === MARKER[1] && pixels[at + 2] === MARKER[2]) {
      const below = ((y + 3) * width + x + 3) * channels;
      if (pixels[below] === MARKER[0] && pixels[below + 1] === MARKER[1] && pixels[below + 2] === MARKER[2]) {
        console.log(`${x} ${y}`);
        process.exit(0);
      }
    }
  }
}
console.error('the page marker is not on the screen');
process.exit(1);
