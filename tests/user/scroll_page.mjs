// SPDX-License-Identifier: MIT
// node scroll_page.mjs <page.html> [kind]
// Long test pages for the scrolling capture. The body has a fixed width, so
// a page lays out the same with or without a scroll bar beside it. A small
// marker of a colour found nowhere else sits at the page's top-left corner
// (fixed, over any header), for finding the page on the screen. Prints one
// JSON line: the page's height in pixels and the boxes (page pixels) whose
// pixels change by themselves, which no capture can match.
//
// kinds:
//   plain     runs of the same sentence, each under a coloured heading band
//   fixed     the plain page under a fixed 56 px header bar, with a fixed
//             round button near the view's bottom
//   animated  the plain page with spinners, a pulsing bar and a focused
//             field whose caret blinks
//   log       a log: runs of 160 identical lines between a few lines of
//             their own
//   long      the plain page, long enough for the capture's row limit
//   jump      lines each of their own; the first turn of the wheel jumps
//             the view far down, where nothing matches what was seen
import { writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

export const LINE = 20;
export const BAND = 40;
export const PAGE_WIDTH = 760;
export const MARKER = [3, 251, 7];
export const HEADER = 56;

const sentence = 'The quick brown fox jumps over the lazy dog, then does it again.';
const style = `html,body{margin:0;padding:0;background:#fff}
body{width:${PAGE_WIDTH}px;font:15px/${LINE}px "DejaVu Sans",sans-serif;color:#1d2330}
p{margin:0;height:${LINE}px;padding-left:24px;white-space:nowrap;overflow:hidden}
.band{height:${BAND}px;line-height:${BAND}px;color:#fff;font-weight:bold;padding-left:12px}
#marker{position:fixed;z-index:10;left:0;top:0;width:4px;height:4px;background:rgb(${MARKER.join(',')})}`;

function sections(count, lines) {
  const parts = [];
  for (let s = 0; s < count; s++) {
    parts.push(`<div class="band" style="background:hsl(${(s * 47) % 360},65%,45%)">Section ${s + 1}</div>`);
    for (let i = 0; i < lines; i++) parts.push(`<p>${sentence}</p>`);
  }
  return { html: parts.join(''), height: count * (BAND + lines * LINE) };
}

function page(head, body) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>scroll-page</title><style>${style}
${head}</style></head><body><div id="marker"></div>${body}</body></html>`;
}

// A spinner, a pulsing bar and a focused field in a row of their own, every
// 12th line; each row is one line high.
function animated() {
  const parts = [];
  const masks = [];
  let y = 0;
  for (let s = 0; s < 36; s++) {
    parts.push(`<div class="band" style="background:hsl(${(s * 47) % 360},65%,45%)">Section ${s + 1}</div>`);
    y += BAND;
    for (let i = 0; i < 12; i++) {
      if (i === 5) {
        const caret = s === 3 ? '<input id="field" autofocus value="type here">' : '';
        parts.push(`<p class="live"><span class="spin"></span><span class="bar"></span>${caret}</p>`);
        // A couple of pixels more on each side: a turning square's edge and
        // a focus ring are smoothed into their neighbours.
        masks.push({ x: 22, y, width: 26, height: LINE });
        masks.push({ x: 58, y, width: 206, height: LINE });
        if (caret) masks.push({ x: 276, y, width: 210, height: LINE });
      } else {
        parts.push(`<p>${sentence}</p>`);
      }
      y += LINE;
    }
  }
  const head = `.live{position:relative}
.spin{position:absolute;left:26px;top:2px;width:12px;height:12px;border:3px solid #c8d0e0;border-top-color:#2f6fd6;border-radius:50%;animation:spin .8s linear infinite}
.bar{position:absolute;left:60px;top:6px;height:8px;width:200px;background:#2f6fd6;transform-origin:left;animation:pulse 1.3s ease-in-out infinite alternate}
#field{position:absolute;left:280px;top:1px;width:190px;height:16px;border:1px solid #889;font:13px "DejaVu Sans",sans-serif;padding:0 4px}
@keyframes spin{to{transform:rotate(360deg)}}
@keyframes pulse{from{transform:scaleX(.1)}to{transform:scaleX(1)}}`;
  return { html: page(head, parts.join('')), height: y, masks };
}

function fixed() {
  const { html, height } = sections(30, 12);
  const head = `#header{position:fixed;left:0;top:0;width:${PAGE_WIDTH}px;height:${HEADER}px;background:#20324f;color:#fff;font:bold 18px/${HEADER}px "DejaVu Sans",sans-serif;padding-left:60px;box-sizing:border-box;z-index:5}
#chat{position:fixed;left:620px;bottom:24px;width:48px;height:48px;border-radius:50%;background:#e0533d;box-shadow:0 2px 6px rgba(0,0,0,.4);z-index:5}
#top{height:${HEADER}px}`;
  return { html: page(head, `<div id="header">Fixed header bar</div><div id="chat"></div><div id="top"></div>${html}`),
    height: HEADER + height, masks: [] };
}

function log() {
  const parts = [];
  let n = 0;
  const unique = (count) => {
    for (let i = 0; i < count; i++) parts.push(`<p>12:00:${String(n).padStart(4, '0')} INFO worker ${n++} started a new batch of jobs</p>`);
  };
  unique(60);
  for (let run = 0; run < 3; run++) {
    for (let i = 0; i < 160; i++) parts.push('<p>12:00:00 WARN queue is full, retrying in 1 s</p>');
    unique(40);
  }
  return { html: page('', parts.join('')), height: parts.length * LINE, masks: [] };
}

// No line repeats another, so no view matches one far from it; the first
// wheel event takes the view 4000 px down at once.
function jump() {
  const parts = [];
  for (let n = 0; n < 400; n++) parts.push(`<p>${String(n).padStart(4, '0')} line of its own, number ${n * 7919 % 10007}</p>`);
  const script = `<script>addEventListener('wheel', () => scrollTo(0, 4000), {once: true, passive: true});</script>`;
  return { html: page('', parts.join('') + script), height: parts.length * LINE, masks: [] };
}

export function makePage(kind) {
  switch (kind) {
    case 'jump': return jump();
    case 'fixed': return fixed();
    case 'animated': return animated();
    case 'log': return log();
    case 'long': {
      const { html, height } = sections(80, 12);
      return { html: page('', html), height, masks: [] };
    }
    default: {
      const { html, height } = sections(36, 12);
      return { html: page('', html), height, masks: [] };
    }
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const { html, height, masks } = makePage(process.argv[3] ?? 'plain');
  writeFileSync(process.argv[2], html);
  console.log(JSON.stringify({ height, masks }));
}
