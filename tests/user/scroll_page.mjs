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
//   lazy      numbered lines with pictures that load as they come into view:
//             a grey placeholder until 200 ms after the picture first
//             showed in the window, then the picture
//   fade      the lazy page with empty placeholders whose pictures fade in
//             over 0.3 s
//   backdrop  numbered lines over a photo-like background that stays put
//             (background-attachment: fixed); the page's "flat-white" and
//             "flat-black" classes on <html> show a plain one instead
//   jump      lines each of their own; once the first turn of the wheel has
//             scrolled, the view jumps far down, where nothing matches what
//             was seen
// A page that changes after it loaded sets window.scrollPageSettled, a
// promise that holds once it no longer changes with every picture in view.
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

// A photo-like picture, the same in every browser: soft blobs of colour over
// a gradient, with grain. Pixels are set one by one, never drawn, so the
// window and the whole-page rendering show the same bytes.
const pictureScript = `function pictureUrl(seed, w, h) {
  let state = seed * 2654435761 >>> 0;
  const rand = () => ((state = (state * 1664525 + 1013904223) >>> 0) / 4294967296);
  const blobs = Array.from({ length: 6 }, () => [rand() * w, rand() * h, 30 + rand() * 90, rand() * 255, rand() * 255, rand() * 255]);
  const canvas = document.createElement('canvas');
  canvas.width = w; canvas.height = h;
  const context = canvas.getContext('2d');
  const image = context.createImageData(w, h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      let r = 90 + 100 * y / h, g = 120 + 60 * x / w, b = 150;
      for (const [bx, by, br, cr, cg, cb] of blobs) {
        const k = Math.max(0, 1 - Math.hypot(x - bx, y - by) / br);
        r += (cr - r) * k; g += (cg - g) * k; b += (cb - b) * k;
      }
      const grain = rand() * 24 - 12, at = (y * w + x) * 4;
      image.data[at] = r + grain; image.data[at + 1] = g + grain; image.data[at + 2] = b + grain; image.data[at + 3] = 255;
    }
  }
  context.putImageData(image, 0, 0);
  return canvas.toDataURL('image/png');
}`;

// Numbered lines of their own, a picture after every tenth: a wide one, or a
// narrower one beside the next lines. Pictures load 200 ms after they first
// show in the window.
function lazy(fade) {
  const parts = [];
  let n = 0;
  const lines = (count) => {
    for (let i = 0; i < count; i++, n++) parts.push(`<p>${String(n).padStart(4, '0')} — The quick brown fox jumps over the lazy dog, line ${n}.</p>`);
  };
  let height = 0;
  for (let s = 0; s < 22; s++) {
    lines(10);
    height += 10 * LINE;
    const wide = s % 2 === 0;
    const [w, h] = wide ? [680, 220] : [300, 200];
    if (wide) {
      parts.push(`<div class="pic" style="width:${w}px;height:${h}px;margin:${LINE}px 0 ${LINE}px 24px" data-seed="${s + 1}"><img alt=""></div>`);
      height += h + 2 * LINE;
    } else {
      parts.push(`<div class="side"><div class="pic" style="width:${w}px;height:${h}px;float:right;margin-right:36px" data-seed="${s + 1}"><img alt=""></div>`);
      lines(h / LINE);
      parts.push('</div>');
      height += h;
    }
  }
  lines(20);
  height += 20 * LINE;
  const head = `.pic{position:relative;background:${fade ? 'transparent' : '#cfd4dc'}}
.pic img{position:absolute;left:0;top:0;width:100%;height:100%;display:block${fade ? ';opacity:0;transition:opacity .3s linear' : ''}}
.pic img:not([src]){visibility:hidden}
.pic img.in{opacity:1}
.side{overflow:hidden}`;
  const script = `<script>${pictureScript}
const pending = [];
const observer = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    if (!entry.isIntersecting || entry.target.dataset.asked) continue;
    const box = entry.target;
    box.dataset.asked = '1';
    observer.unobserve(box);
    pending.push(new Promise((done) => setTimeout(() => {
      const img = box.querySelector('img');
      img.onload = () => {
        ${fade ? "img.addEventListener('transitionend', () => requestAnimationFrame(() => requestAnimationFrame(done)), { once: true }); requestAnimationFrame(() => img.classList.add('in'));" : 'setTimeout(done, 100);'}
      };
      img.src = pictureUrl(Number(box.dataset.seed), box.clientWidth, box.clientHeight);
    }, 200)));
  }
});
const boxes = [...document.querySelectorAll('.pic')];
boxes.forEach((box) => observer.observe(box));
window.scrollPageSettled = (async () => {
  while (pending.length < boxes.length) await new Promise((r) => setTimeout(r, 50));
  await Promise.all(pending);
})();
</script>`;
  return { html: page(head, parts.join('') + script), height, masks: [] };
}

// Numbered lines of words over a light photo-like background fixed to the window:
// the text moves, the background does not. Every channel of the background
// is 150 or more, the text is dark.
function backdrop() {
  const words = ['quick', 'brown', 'fox', 'jumps', 'over', 'the', 'lazy', 'dog', 'river', 'stone', 'lamp', 'night',
    'green', 'field', 'under', 'a', 'quiet', 'sky', 'ships', 'sail', 'north', 'again', 'slowly', 'home'];
  let state = 7;
  const word = () => words[(state = (state * 1103515245 + 12345) % 2147483648) % words.length];
  const parts = [];
  for (let n = 0; n < 300; n++) {
    const text = Array.from({ length: 7 + (n % 5) }, word).join(' ');
    parts.push(`<p>${String(n).padStart(4, '0')} — ${text}.</p>`);
  }
  const head = `html.flat-white body{background:#fff!important}
html.flat-black body{background:#000!important}`;
  const script = `<script>${pictureScript}
if (location.hash) document.documentElement.classList.add(location.hash.slice(1));
const light = document.createElement('canvas');
const url = pictureUrl(77, 900, 1100);
const img = new Image();
window.scrollPageSettled = new Promise((done) => {
  img.onload = () => {
    light.width = 900; light.height = 1100;
    const context = light.getContext('2d');
    context.drawImage(img, 0, 0);
    const data = context.getImageData(0, 0, 900, 1100);
    for (let i = 0; i < data.data.length; i += 4) for (let k = 0; k < 3; k++) data.data[i + k] = 150 + data.data[i + k] * 100 / 255;
    context.putImageData(data, 0, 0);
    document.body.style.background = 'url(' + light.toDataURL('image/png') + ') 0 0 / 900px 1100px repeat fixed';
    requestAnimationFrame(() => requestAnimationFrame(done));
  };
  img.src = url;
});
</script>`;
  return { html: page(head, parts.join('') + script), height: parts.length * LINE, masks: [] };
}

// No line repeats another, so no view matches one far from it; the first
// wheel event takes the view 4000 px down at once.
function jump() {
  const parts = [];
  for (let n = 0; n < 400; n++) parts.push(`<p>${String(n).padStart(4, '0')} line of its own, number ${n * 7919 % 10007}</p>`);
  // The jump waits for the wheel's own smooth scroll to end: a jump made
  // while it runs is undone by it, which ends where the wheel sent it.
  const script = `<script>addEventListener('wheel', () => addEventListener('scrollend', () => scrollTo(0, 4000), {once: true}),
  {once: true, passive: true});</script>`;
  return { html: page('', parts.join('') + script), height: parts.length * LINE, masks: [] };
}

export function makePage(kind) {
  switch (kind) {
    case 'backdrop': return backdrop();
    case 'lazy': return lazy(false);
    case 'fade': return lazy(true);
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
