// Browser-side pixel checks; see pixel.html.
import {
  applyRegionEffects, buildPixelProbe, canvasPixelReader, composeAnnotatedImage, drawShape, supportsCanvasFilter,
} from '../../assets/annotation/index.js';
import { composeFramedImage, findFrame, frameLayout, loadFrameImage } from '../../assets/frames/index.js';

if (new URLSearchParams(location.search).has('nofilter')) {
  delete CanvasRenderingContext2D.prototype.filter;
}

// Canvases live in the document, as the editor's do: WebKitGTK applies a
// canvas filter only there. detachedCanvas is for the case outside it.
const holder = document.createElement('div');
holder.style.cssText = 'position: absolute; left: -100000px; top: 0;';
document.body.appendChild(holder);

function detachedCanvas(width, height) {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

function canvas(width, height) {
  const c = detachedCanvas(width, height);
  holder.appendChild(c);
  return c;
}

// Deterministic noise so every block has pixels of different colours.
function noise(ctx, width, height, seed = 7) {
  const img = ctx.createImageData(width, height);
  let s = seed;
  for (let i = 0; i < img.data.length; i += 4) {
    s = (s * 1103515245 + 12345) & 0x7fffffff;
    img.data[i] = s & 255;
    img.data[i + 1] = (s >> 8) & 255;
    img.data[i + 2] = (s >> 16) & 255;
    img.data[i + 3] = 255;
  }
  ctx.putImageData(img, 0, 0);
}

function checkerboard(ctx, width, height, cell = 2) {
  for (let y = 0; y < height; y += cell) {
    for (let x = 0; x < width; x += cell) {
      ctx.fillStyle = ((x + y) / cell) % 2 ? '#000000' : '#ffffff';
      ctx.fillRect(x, y, cell, cell);
    }
  }
}

const pixels = (ctx) => ctx.getImageData(0, 0, ctx.canvas.width, ctx.canvas.height).data;
const at = (data, width, x, y) => Array.from(data.slice((y * width + x) * 4, (y * width + x) * 4 + 4));
const same = (a, b) => a.every((v, i) => v === b[i]);
const inside = (x, y, r) => x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;

function changedOutside(before, after, width, height, region) {
  let n = 0;
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      if (!inside(x, y, region) && !same(at(before, width, x, y), at(after, width, x, y))) n += 1;
    }
  }
  return n;
}

const checks = [];
const check = (name, fn) => checks.push({ name, fn });

check('mosaic: every block is one colour taken from inside the block, outside untouched', () => {
  const W = 64, H = 48, block = 8;
  const region = { x: 8, y: 8, width: 40, height: 24 };
  const ctx = canvas(W, H).getContext('2d');
  noise(ctx, W, H);
  const before = pixels(ctx);
  applyRegionEffects(ctx, [{ id: 'm', kind: 'mosaic', color: '#000', opacity: 1, width: block, rect: region }]);
  const after = pixels(ctx);
  const problems = [];
  for (let by = region.y; by < region.y + region.height; by += block) {
    for (let bx = region.x; bx < region.x + region.width; bx += block) {
      const colour = at(after, W, bx, by);
      let uniform = true;
      let fromBlock = false;
      for (let y = by; y < by + block; y += 1) {
        for (let x = bx; x < bx + block; x += 1) {
          if (!same(at(after, W, x, y), colour)) uniform = false;
          if (same(at(before, W, x, y), colour)) fromBlock = true;
        }
      }
      if (!uniform || !fromBlock) problems.push(`block at ${bx},${by}: uniform ${uniform}, from block ${fromBlock}`);
    }
  }
  const outside = changedOutside(before, after, W, H, region);
  if (outside) problems.push(`${outside} pixels changed outside`);
  return problems;
});

check('mosaic: a block that is one colour keeps it (its mean)', () => {
  const ctx = canvas(16, 16).getContext('2d');
  ctx.fillStyle = '#336699';
  ctx.fillRect(0, 0, 8, 16);
  ctx.fillStyle = '#cc8844';
  ctx.fillRect(8, 0, 8, 16);
  applyRegionEffects(ctx, [{ id: 'm', kind: 'mosaic', color: '#000', opacity: 1, width: 8, rect: { x: 0, y: 0, width: 16, height: 16 } }]);
  const d = pixels(ctx);
  const problems = [];
  for (let y = 0; y < 16; y += 1) {
    for (let x = 0; x < 16; x += 1) {
      const want = x < 8 ? [0x33, 0x66, 0x99, 255] : [0xcc, 0x88, 0x44, 255];
      if (!same(at(d, 16, x, y), want)) problems.push(`${x},${y} is ${at(d, 16, x, y)}`);
    }
  }
  return problems.slice(0, 5);
});

check('mosaic: a 10 × 10 region of width 4 becomes 3 × 3 samples', () => {
  const ctx = canvas(10, 10).getContext('2d');
  noise(ctx, 10, 10, 11);
  applyRegionEffects(ctx, [{ id: 'm', kind: 'mosaic', color: '#000', opacity: 1, width: 4, rect: { x: 0, y: 0, width: 10, height: 10 } }]);
  const d = pixels(ctx);
  const distinct = new Set();
  for (let i = 0; i < d.length; i += 4) distinct.add(`${d[i]},${d[i + 1]},${d[i + 2]}`);
  return distinct.size === 9 ? [] : [`${distinct.size} colours, want 9`];
});

function blurCase(options, make = canvas) {
  const W = 80, H = 80;
  const region = { x: 20, y: 24, width: 30, height: 26 };
  const ctx = make(W, H).getContext('2d');
  checkerboard(ctx, W, H);
  const before = pixels(ctx);
  applyRegionEffects(ctx, [{ id: 'b', kind: 'blur', color: '#000', opacity: 1, width: 8, rect: region }], 0, 0, options);
  return { W, H, region, before, after: pixels(ctx) };
}

function blurProblems({ W, H, region, before, after }) {
  const problems = [];
  const outside = changedOutside(before, after, W, H, region);
  if (outside) problems.push(`${outside} pixels changed outside the region`);
  let changed = 0;
  let total = 0;
  let grey = 0;
  for (let y = region.y; y < region.y + region.height; y += 1) {
    for (let x = region.x; x < region.x + region.width; x += 1) {
      total += 1;
      const p = at(after, W, x, y);
      if (!same(p, at(before, W, x, y))) changed += 1;
      const deep = x >= region.x + 8 && y >= region.y + 8 && x < region.x + region.width - 8 && y < region.y + region.height - 8;
      if (deep && Math.abs(p[0] - 128) < 20) grey += 1;
    }
  }
  if (changed < total * 0.95) problems.push(`only ${changed} of ${total} region pixels changed`);
  const deepCount = (region.width - 16) * (region.height - 16);
  if (grey < deepCount) problems.push(`only ${grey} of ${deepCount} interior pixels are mid grey`);
  return problems;
}

check('blur: changes the region and only the region', () => blurProblems(blurCase({})));
check('blur: the script fallback changes the region and only the region', () => blurProblems(blurCase({ canvasFilter: false })));
check('blur: a canvas outside the document changes the region and only the region', () => blurProblems(blurCase({}, detachedCanvas)));
check('blur: the context in use has a filter unless ?nofilter', () => {
  const ctx = canvas(1, 1).getContext('2d');
  const want = !new URLSearchParams(location.search).has('nofilter');
  return supportsCanvasFilter(ctx) === want ? [] : [`supportsCanvasFilter is ${!want}`];
});
check('blur: the script fallback stays close to the CSS filter', () => {
  if (!supportsCanvasFilter(canvas(1, 1).getContext('2d'))) return [];
  const a = blurCase({});
  const b = blurCase({ canvasFilter: false });
  let sum = 0;
  let n = 0;
  for (let y = a.region.y; y < a.region.y + a.region.height; y += 1) {
    for (let x = a.region.x; x < a.region.x + a.region.width; x += 1) {
      sum += Math.abs(at(a.after, a.W, x, y)[0] - at(b.after, b.W, x, y)[0]);
      n += 1;
    }
  }
  return sum / n < 6 ? [] : [`mean difference ${(sum / n).toFixed(2)}`];
});

check("arrow: the head is drawn at the end, not the start", () => {
  const W = 100, H = 60;
  const ctx = canvas(W, H).getContext('2d');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, W, H);
  drawShape(ctx, { id: 'a', kind: 'arrow', color: '#ff0000', width: 2, opacity: 1, start: { x: 10, y: 30 }, end: { x: 80, y: 30 } });
  const d = pixels(ctx);
  // Wing midpoints: the tip minus half the head length (8) at ±π/7.
  const dx = Math.round(4 * Math.cos(Math.PI / 7));
  const dy = Math.round(4 * Math.sin(Math.PI / 7));
  const red = (x, y) => { const p = at(d, W, x, y); return p[0] > 200 && p[1] < 120 && p[2] < 120; };
  const white = (x, y) => same(at(d, W, x, y), [255, 255, 255, 255]);
  const problems = [];
  if (!red(80 - dx, 30 - dy) || !red(80 - dx, 30 + dy)) problems.push('no head at the end');
  if (!white(10 + dx, 30 - dy) || !white(10 + dx, 30 + dy)) problems.push('a head at the start');
  if (!red(45, 30)) problems.push('no shaft');
  if (!white(86, 30)) problems.push('paint beyond the tip');
  return problems;
});

check('output: effects run before shapes, and the probe finds the first changed pixel', () => {
  // A frozen display image at half resolution (scale 2), noise everywhere.
  const frozen = canvas(100, 80);
  noise(frozen.getContext('2d'), 100, 80, 3);
  const selection = { x: 40, y: 20, width: 80, height: 60 };
  const shapes = [
    { id: 'r', kind: 'rect', color: '#00ff00', width: 2, opacity: 1, rect: { x: 10, y: 10, width: 30, height: 30 } },
    { id: 'm', kind: 'mosaic', color: '#000', width: 8, opacity: 1, rect: { x: 0, y: 0, width: 48, height: 48 } },
  ];
  const out = composeAnnotatedImage({ image: frozen, imageScale: { x: 2, y: 2 }, selection, shapes });
  const problems = [];
  if (out.width !== 80 || out.height !== 60) problems.push(`size ${out.width} × ${out.height}`);
  const read = canvasPixelReader(out);
  const edge = read(25, 10);
  if (!same([edge.r, edge.g, edge.b, edge.a], [0, 255, 0, 255])) problems.push(`rect edge is ${Object.values(edge)} (pixelated?)`);
  // A display-sized source for the probe: the frozen image scaled up 2×.
  const display = canvas(200, 160);
  const dctx = display.getContext('2d');
  dctx.imageSmoothingEnabled = false;
  dctx.drawImage(frozen, 0, 0, 200, 160);
  const readDisplay = canvasPixelReader(display);
  const probe = buildPixelProbe({ shapes, width: out.width, height: out.height, corner: selection, readSource: readDisplay, readOutput: read });
  if (!probe) problems.push('no probe');
  else if (probe.x !== 25 || probe.y !== 10 || probe.after.join() !== '0,255,0,255') problems.push(`probe ${JSON.stringify(probe)}`);
  return problems;
});

async function framedCase(id, w, h, colour) {
  const frame = findFrame(id);
  const image = canvas(w, h);
  const ictx = image.getContext('2d');
  ictx.fillStyle = colour;
  ictx.fillRect(0, 0, w, h);
  const out = composeFramedImage(image, frame, await loadFrameImage(frame), 'en');
  return { out, layout: frameLayout(frame, w, h) };
}

check('framing: 100 × 50 in macbook is 1280 × 889 with the image at (116, 108)', async () => {
  const { out } = await framedCase('macbook', 100, 50, '#22cc44');
  const problems = [];
  if (out.width !== 1280 || out.height !== 889) problems.push(`size ${out.width} × ${out.height}`);
  const d = out.getContext('2d').getImageData(0, 0, out.width, out.height).data;
  const px = (x, y) => at(d, out.width, x, y);
  if (!same(px(640, 370), [0x22, 0xcc, 0x44, 255])) problems.push(`image centre is ${px(640, 370)}`);
  if (!same(px(640, 100), [0x0d, 0x10, 0x15, 255])) problems.push(`screen above the image is ${px(640, 100)}`);
  if (!same(px(100, 300), [0x0d, 0x10, 0x15, 255])) problems.push(`bezel is ${px(100, 300)}`);
  if (px(2, 2)[3] !== 0) problems.push('corner is not transparent');
  if (px(83, 300)[3] !== 255) problems.push('no aluminium body');
  return problems;
});

check('framing: 2560 × 1440 in card-windows is 2719 × 1829 with the image 1:1 at (79, 79)', async () => {
  const { out, layout } = await framedCase('card-windows', 2560, 1440, '#4060a0');
  const problems = [];
  if (out.width !== 2719 || out.height !== 1829) problems.push(`size ${out.width} × ${out.height}`);
  if (layout.image.width !== 2560 || layout.image.x !== 79) problems.push('layout moved');
  const d = out.getContext('2d').getImageData(79 + 100, 79 + 100, 1, 1).data;
  if (!same(Array.from(d), [0x40, 0x60, 0xa0, 255])) problems.push(`image pixel is ${Array.from(d)}`);
  return problems;
});

async function run() {
  const results = [];
  for (const { name, fn } of checks) {
    try {
      const problems = await fn();
      results.push({ name, ok: problems.length === 0, problems });
    } catch (e) {
      results.push({ name, ok: false, problems: [String(e && e.stack ? e.stack : e)] });
    }
  }
  const passed = results.filter((r) => r.ok).length;
  window.__pixelResults = results;
  document.getElementById('results').textContent = results
    .map((r) => `${r.ok ? 'ok  ' : 'FAIL'} ${r.name}${r.ok ? '' : `: ${r.problems.join('; ')}`}`)
    .join('\n');
  document.title = `${passed} passed, ${results.length - passed} failed`;
}

run();
