// The built scrolling-capture HUD in Chromium with the fake bridge: keys, the
// lock, the layout of every phase, and a screenshot of each for a look by eye.
import { afterEach, describe, expect, it } from 'vitest';
import { invokes, openRig, setFixture } from '../rig/index.js';
import { CATALOGUE_LANGUAGES, messagesFor } from '../../assets/i18n/index.js';
import { artifactPath } from './artifacts.js';

const cleanups = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()();
});

const VIEWPORT = { width: 240, height: 340 };
const status = (over = {}) => ({
  phase: 'capturing', frames: 0, width: 800, height: 0, ready: false, lastStep: null, reason: null, error: null, ...over,
});
const progress = (dy, frames, height) => ({ kind: 'progress', dy, frames, height });

async function openHud(fixtures = {}, { lang = 'en', viewport = VIEWPORT } = {}) {
  const rig = await openRig({
    fixtures: {
      snip_scroll_status: status(),
      snip_scroll_thumbnail: null,
      snip_scroll_finish: { handled: true },
      snip_debug_event: null,
      ...fixtures,
    },
    label: 'scroll-hud',
    viewport,
  });
  cleanups.push(rig.close);
  await rig.open(`/scroll-hud/index.html?lang=${lang}`);
  await rig.page.waitForSelector('#hud-actions button');
  return rig;
}

// A tall "web page" picture as the back end's preview would show it.
function drawPreview(page, width, height) {
  return page.evaluate(([w, h]) => {
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#f4f1ea';
    ctx.fillRect(0, 0, w, h);
    for (let y = 8; y < h; y += 14) {
      ctx.fillStyle = y % 98 === 8 ? '#2b6cb0' : '#555555';
      ctx.fillRect(10, y, (w - 20) * (0.5 + 0.5 * Math.abs(Math.sin(y))), 6);
    }
    return canvas.toDataURL('image/png');
  }, [width, height]);
}

const finishes = async (page) => (await invokes(page)).filter((c) => c.cmd === 'snip_scroll_finish').map((c) => c.args.action);
const buttonStates = (page) => page.$$eval('#hud-actions button', (bs) => bs.map((b) => [b.textContent, b.disabled]));

// Where the card's parts lie and whether anything spills out of the window.
function layout(page) {
  return page.evaluate(() => {
    const box = (id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const img = document.querySelector('#hud-thumb img');
    const root = document.getElementById('hud-root');
    return {
      thumb: box('hud-thumb'),
      actions: box('hud-actions'),
      image: img ? img.getBoundingClientRect().toJSON() : null,
      thumbVisibility: getComputedStyle(document.getElementById('hud-thumb')).visibility,
      overflow: root.scrollHeight > root.clientHeight || document.documentElement.scrollHeight > innerHeight,
      feedbackColour: getComputedStyle(document.getElementById('hud-feedback')).color,
    };
  });
}

// Where each part's content lies: the lines of a text (which may spill out of
// a box too small for them), the box of the preview and of the buttons.
function partExtents(page) {
  return page.evaluate(() => {
    const extent = (el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      const rects = [...range.getClientRects(), el.getBoundingClientRect()].filter((r) => r.height > 0);
      return {
        top: Math.min(...rects.map((r) => r.top)), bottom: Math.max(...rects.map((r) => r.bottom)),
        left: Math.min(...rects.map((r) => r.left)), right: Math.max(...rects.map((r) => r.right)),
      };
    };
    const parts = {};
    for (const name of ['title', 'main', 'thumb', 'feedback', 'hint', 'actions']) {
      const el = document.getElementById(`hud-${name}`);
      parts[name] = { ...extent(el), text: el.textContent };
    }
    return parts;
  });
}

describe('scrolling-capture HUD in Chromium', () => {
  // The HUD's size on the screen, each language's longest capturing texts
  // (the warning that nothing matches, the help text) and a tall preview:
  // every part keeps its own lines, inside the card.
  it.each(CATALOGUE_LANGUAGES)('%s: the warning never lies on the help text', async (lang) => {
    const size = { width: 316, height: 560 };
    const { page } = await openHud({}, { lang, viewport: size });
    const texts = messagesFor(lang).scroll;
    await setFixture(page, 'snip_scroll_thumbnail', await drawPreview(page, 208, 2400));
    await setFixture(page, 'snip_scroll_status', status({
      ready: true, frames: 9, height: 4200, lastStep: { kind: 'scroll_failed', dy: 0, frames: 9, height: 4200 },
    }));
    await page.waitForFunction(() => document.querySelector('#hud-thumb img')?.complete
      && document.getElementById('hud-feedback').textContent !== '');
    const parts = await partExtents(page);
    expect([parts.feedback.text, parts.hint.text]).toEqual([texts.noMatch, texts.hint]);
    const order = ['title', 'main', 'thumb', 'feedback', 'hint', 'actions'];
    for (let i = 1; i < order.length; i += 1) {
      const [above, below] = [parts[order[i - 1]], parts[order[i]]];
      expect(above.bottom, `${order[i - 1]} reaches into ${order[i]}`).toBeLessThanOrEqual(below.top);
    }
    for (const name of order) {
      expect(parts[name].left, name).toBeGreaterThanOrEqual(0);
      expect(parts[name].right, name).toBeLessThanOrEqual(size.width);
    }
    expect(parts.actions.bottom).toBeLessThanOrEqual(size.height);
    expect(parts.thumb.bottom - parts.thumb.top).toBeGreaterThanOrEqual(120);
    await page.screenshot({ path: artifactPath(`scroll-hud-no-match-${lang}.png`) });
  });

  it('shows every phase inside the card and the preview within the thumbnail box', async () => {
    const { page } = await openHud();
    await page.waitForFunction(() => document.getElementById('hud-main').textContent === 'Preparing…');
    expect(await page.textContent('#hud-thumb')).toBe('Preparing…');
    expect((await layout(page)).overflow).toBe(false);
    await page.screenshot({ path: artifactPath('scroll-hud-preparing.png') });

    const preview = await drawPreview(page, 208, 1040);
    await setFixture(page, 'snip_scroll_thumbnail', preview);
    await setFixture(page, 'snip_scroll_status', status({
      ready: true, frames: 12, height: 3400, lastStep: progress(40, 12, 3400),
    }));
    await page.waitForFunction(() => document.querySelector('#hud-thumb img')?.complete);
    expect(await page.textContent('#hud-feedback')).toBe('+40 px added · 12 frames · 3400 px tall');
    let look = await layout(page);
    expect(look.feedbackColour).toBe('rgb(125, 211, 168)');
    expect(look.image.width).toBeLessThanOrEqual(208);
    expect(look.image.left).toBeGreaterThanOrEqual(look.thumb.left);
    expect(look.image.right).toBeLessThanOrEqual(look.thumb.right);
    expect(look.image.top).toBeGreaterThanOrEqual(look.thumb.top);
    expect(look.image.bottom).toBeLessThanOrEqual(look.thumb.bottom);
    expect(look.thumb.height).toBeGreaterThanOrEqual(120);
    expect(look.actions.bottom).toBeLessThanOrEqual(VIEWPORT.height);
    expect(look.overflow).toBe(false);
    await page.screenshot({ path: artifactPath('scroll-hud-capturing.png') });

    // A short, wide capture: the preview is scaled down, never up.
    const wide = await drawPreview(page, 208, 40);
    await setFixture(page, 'snip_scroll_thumbnail', wide);
    await setFixture(page, 'snip_scroll_status', status({ phase: 'done', frames: 2, width: 1600, height: 310, reason: 'bottom' }));
    await page.waitForFunction(() => document.getElementById('hud-title').textContent === 'Capture complete'
      && document.querySelector('#hud-thumb img')?.complete);
    look = await layout(page);
    expect([look.image.width, look.image.height]).toEqual([208, 40]);
    expect(await buttonStates(page)).toEqual([['Copy', false], ['Save…', false]]);
    expect(await page.getAttribute('#hud-actions button.primary', 'title')).toBe('Copy the long screenshot to the clipboard');
    expect(look.overflow).toBe(false);
    await page.screenshot({ path: artifactPath('scroll-hud-done.png') });

    await setFixture(page, 'snip_scroll_status', status({ phase: 'error', reason: 'max-length', error: null }));
    await page.waitForFunction(() => document.getElementById('hud-title').textContent === 'Capture failed');
    expect(await page.textContent('#hud-main')).toBe('height limit reached');
    expect(await buttonStates(page)).toEqual([['Close', false]]);
    await page.screenshot({ path: artifactPath('scroll-hud-error.png') });

    await setFixture(page, 'snip_scroll_status', status({ phase: 'cancelled' }));
    await page.waitForFunction(() => document.getElementById('hud-title').textContent === 'Scrolling capture cancelled');
    look = await layout(page);
    expect(look.thumbVisibility).toBe('hidden');
    expect(await buttonStates(page)).toEqual([['Close', false]]);
    await page.screenshot({ path: artifactPath('scroll-hud-cancelled.png') });
  });

  it('Escape stops the capture, then copies; a click locks every button', async () => {
    const { page } = await openHud({ snip_scroll_status: status({ ready: true, frames: 3, height: 900 }) });
    await page.waitForFunction(() => document.getElementById('hud-main').textContent === '3 frames · 900 px tall');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.cmd === 'snip_scroll_finish'));
    expect(await finishes(page)).toEqual(['stop']);
    expect(await buttonStates(page)).toEqual([['Cancel', false]]);

    await setFixture(page, 'snip_scroll_status', status({ phase: 'done', frames: 3, width: 320, height: 900, reason: 'bottom' }));
    await page.waitForSelector('#hud-actions button.primary');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.cmd === 'snip_scroll_finish').length === 2);
    expect(await buttonStates(page)).toEqual([['Copy', true], ['Save…', true]]);
    await page.click('#hud-actions button:not(.primary)', { force: true });
    await page.keyboard.press('Escape');
    expect(await finishes(page)).toEqual(['stop', 'copy']);
  });

  it('a save dialog that wrote nothing unlocks the HUD; one that saved keeps it locked', async () => {
    const { page } = await openHud({
      snip_scroll_status: status({ phase: 'done', frames: 3, width: 320, height: 900, reason: 'bottom' }),
      snip_scroll_finish: { handled: true, saved: false },
    });
    await page.waitForSelector('#hud-actions button.primary');
    await page.click('text=Save…');
    await page.waitForFunction(() => [...document.querySelectorAll('#hud-actions button')].every((b) => !b.disabled));
    expect(await finishes(page)).toEqual(['save-dialog']);

    await setFixture(page, 'snip_scroll_finish', { handled: true, saved: true });
    await page.click('text=Save…');
    await page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.cmd === 'snip_scroll_finish').length === 2);
    await page.keyboard.press('Escape');
    await page.click('#hud-actions button.primary', { force: true });
    expect(await buttonStates(page)).toEqual([['Copy', true], ['Save…', true]]);
    expect(await finishes(page)).toEqual(['save-dialog', 'save-dialog']);
  });
});
