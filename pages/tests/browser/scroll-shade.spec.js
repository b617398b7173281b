// The built scroll shade in Chromium, laid over a coloured stand-in desktop
// the way its transparent window lies over the screen: the region stays
// untouched, everything else is darkened.
import { afterEach, describe, expect, it } from 'vitest';
import { openRig } from '../rig/index.js';
import { artifactPath } from './artifacts.js';

const cleanups = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()();
});

const VIEWPORT = { width: 640, height: 400 };
// Vertical colour bands 40 px wide under the shade.
const BANDS = [[220, 60, 60], [60, 170, 90], [50, 110, 220], [240, 200, 40]];
const desktopAt = (x) => BANDS[Math.floor(x / 40) % BANDS.length];

async function shadeOver(query) {
  const rig = await openRig({ install: false, viewport: VIEWPORT });
  cleanups.push(rig.close);
  const stops = BANDS.map((c, i) => `rgb(${c}) ${i * 40}px ${(i + 1) * 40}px`).join(', ');
  await rig.page.setContent(`<!doctype html><html><body style="margin:0">
    <div style="position:fixed;inset:0;background:repeating-linear-gradient(90deg, ${stops})"></div>
    <iframe src="${rig.server.url}/scroll-shade/index.html${query}"
      style="position:fixed;inset:0;width:100%;height:100%;border:0"></iframe></body></html>`);
  const frame = rig.page.frames().find((f) => f.url().includes('/scroll-shade/'));
  await frame.waitForLoadState('load');
  return { page: rig.page, frame };
}

// Pixels of a screenshot at the given points, read back through a canvas.
async function pixelsAt(page, points) {
  const png = (await page.screenshot()).toString('base64');
  return page.evaluate(async ([data, pts]) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.width;
    canvas.height = img.height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return pts.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3)));
  }, [png, points]);
}

const darkened = (pixel, x) => pixel.every((v, i) => Math.abs(v - Math.round(desktopAt(x)[i] * 0.58 + [15, 18, 24][i] * 0.42)) <= 2);

describe('scroll shade in Chromium', () => {
  it('leaves the region and a 2 px margin clear and darkens everything else', async () => {
    const { page, frame } = await shadeOver('?r=100,50,300,200');
    expect(await frame.title()).toBe('Tarvio Scrolling Shade');
    const hole = await frame.$eval('#hole', (h) => {
      const r = h.getBoundingClientRect();
      const s = getComputedStyle(h);
      return { rect: [r.x, r.y, r.width, r.height], border: s.borderTopWidth, radius: s.borderTopLeftRadius };
    });
    expect(hole).toEqual({ rect: [98, 48, 304, 204], border: '0px', radius: '0px' });

    // Region corners, the margin just outside them, then beyond the hole.
    const clear = [[100, 50], [399, 50], [100, 249], [399, 249], [250, 150], [98, 48], [401, 251]];
    const dark = [[97, 150], [402, 150], [250, 47], [250, 252], [5, 5], [635, 395]];
    const pixels = await pixelsAt(page, [...clear, ...dark]);
    clear.forEach(([x], i) => expect(pixels[i], `clear ${clear[i]}`).toEqual(desktopAt(x)));
    dark.forEach(([x], i) => expect(darkened(pixels[clear.length + i], x), `dark ${dark[i]}: ${pixels[clear.length + i]}`).toBe(true));
    expect(await frame.evaluate(() => [document.documentElement.scrollWidth <= innerWidth, document.documentElement.scrollHeight <= innerHeight]))
      .toEqual([true, true]);
    await page.screenshot({ path: artifactPath('scroll-shade.png') });
  });

  it.each(['?r=1,2,3', '?r=a,b,c,d'])('%s darkens the whole display', async (query) => {
    const { page } = await shadeOver(query);
    const points = [[0, 0], [2, 3], [320, 200], [639, 399]];
    const pixels = await pixelsAt(page, points);
    points.forEach(([x], i) => expect(darkened(pixels[i], x), `${points[i]}: ${pixels[i]}`).toBe(true));
  });
});
