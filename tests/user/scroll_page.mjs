// SPDX-License-Identifier: MIT
// node scroll_page.mjs <page.html>
// A long page of repeating text lines: runs of the same sentence, each run
// under a coloured heading band of its own. The body has a fixed width, so
// the page lays out the same with or without a scroll bar beside it. A small
// marker of a colour found nowhere else sits at the page's top-left corner,
// for finding the page on the screen. Prints the page's height in pixels.
import { writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

export const SECTIONS = 36;
export const LINES_PER_SECTION = 12;
export const LINE = 20;
export const BAND = 40;
export const PAGE_WIDTH = 760;
export const MARKER = [3, 251, 7];
export const pageHeight = () => SECTIONS * (BAND + LINES_PER_SECTION * LINE);

const sentence = 'The quick brown fox jumps over the lazy dog, then does it again.';

function html() {
  const parts = [];
  for (let s = 0; s < SECTIONS; s++) {
    parts.push(`<div class="band" style="background:hsl(${(s * 47) % 360},65%,45%)">Section ${s + 1}</div>`);
    for (let i = 0; i < LINES_PER_SECTION; i++) parts.push(`<p>${sentence}</p>`);
  }
  return `<!doctype html><html><head><meta charset="utf-8"><title>scroll-page</title><style>
html,body{margin:0;padding:0;background:#fff}
body{width:${PAGE_WIDTH}px;font:15px/${LINE}px "DejaVu Sans",sans-serif;color:#1d2330}
p{margin:0;height:${LINE}px;padding-left:24px;white-space:nowrap}
.band{height:${BAND}px;line-height:${BAND}px;color:#fff;font-weight:bold;padding-left:12px}
#marker{position:absolute;left:0;top:0;width:4px;height:4px;background:rgb(${MARKER.join(',')})}
</style></head><body><div id="marker"></div>${parts.join('')}</body></html>`;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  writeFileSync(process.argv[2], html());
  console.log(pageHeight());
}
