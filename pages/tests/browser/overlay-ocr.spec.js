// Text recognition in the overlay, in Chromium with the fake bridge: the
// button's run with model download progress, the result dialog, copy all,
// TXT and CSV export with each answer the back end can give, and the
// result dialog's look in English and Chinese (screenshots to look at).
import { afterEach, describe, expect, it } from 'vitest';
import { openOverlay, pngSize } from './overlay-rig.js';
import { fireEvent, releaseInvoke } from '../rig/index.js';
import { artifactPath } from './artifacts.js';

const OCR_BUTTON = '#annotation-toolbar [data-action="ocr"]';
const DIALOG = 'dialog[data-ocr-result="dialog"]';
const STATUS = '[data-ocr-status="busy"]';

const word = (text, x, w) => ({ text, x, y: 4, w, h: 14 });
const ANSWER = {
  found: true,
  engine: 'system',
  text: 'Item name Price\nTea, green 30',
  lines: [
    { text: 'Item name Price', words: [word('Item', 2, 30), word('name', 36, 34), word('Price', 160, 36)] },
    { text: 'Tea, green 30', words: [word('Tea,', 0, 28), word('green', 32, 40), word('30', 164, 16)] },
  ],
};
const CSV = 'Item name,Price\n"Tea, green",30\n';

let overlay = null;
afterEach(async () => {
  await overlay?.close();
  overlay = null;
});

async function open({ fixtures = {}, language = 'en' } = {}) {
  overlay = await openOverlay({
    frozen: { windowRects: [], language },
    fixtures: { snip_copy_text: null, ...fixtures },
  });
  await overlay.ready();
  await overlay.drag({ x: 200, y: 150 }, { x: 600, y: 450 });
  return overlay;
}

const until = (o, fn, arg) => o.page.waitForFunction(fn, arg, { timeout: 5000 });
const textOf = (o, selector) => o.page.locator(selector).textContent();
const statusText = (o) => o.page.evaluate((s) => document.querySelector(s)?.textContent ?? null, STATUS);
const lastToast = (o) => o.page.evaluate(() => [...document.querySelectorAll('.overlay-toast:not([data-ocr-status])')].pop()?.textContent ?? null);
const progress = (index, downloaded) => ({ file: `model-${index}.onnx`, downloaded, total: 4819576, index, count: 2 });

// Runs a recognition answered with `answer` and waits for the page to be done with it.
async function recognize(o, answer) {
  await o.page.click(OCR_BUTTON);
  await until(o, () => window.__fakeBridge.calls.some((c) => c.cmd === 'snip_ocr_text'));
  if (answer !== undefined) await releaseInvoke(o.page, 'snip_ocr_text', answer);
  await until(o, (s) => !document.querySelector(s), STATUS);
}

// Whether the element is what the user sees at its centre (not under the
// modal dialog's backdrop).
const onTop = (o, selector) => o.page.evaluate((s) => {
  const el = [...document.querySelectorAll(s)].pop();
  const b = el.getBoundingClientRect();
  return document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2) === el;
}, selector);

describe('overlay text recognition', () => {
  it('button → progress → dialog → copy all → CSV and TXT export, the session going on', async () => {
    const o = await open({ fixtures: { snip_ocr_text: { __hold: true }, snip_ocr_export: { saved: true, path: '/home/me/Tarvio-OCR.csv' } } });
    const rect = (await o.state()).rect;
    await o.page.click(OCR_BUTTON);
    await o.page.waitForSelector(STATUS);
    expect(await statusText(o)).toBe('Reading text…');
    expect(await o.page.locator(OCR_BUTTON).isDisabled()).toBe(true);
    const [call] = await o.calls('snip_ocr_text');
    expect(pngSize(call.args.pngDataUrl)).toEqual({ width: Math.round(rect.width), height: Math.round(rect.height) });

    await until(o, () => window.__fakeBridge.listens.some((l) => l.event === 'ocr-model-progress'));
    const seen = [];
    for (const p of [progress(0, 0), progress(0, 4819576), progress(1, 4819576)]) {
      await fireEvent(o.page, 'ocr-model-progress', p);
      seen.push(await statusText(o));
    }
    expect(seen).toEqual(['Downloading OCR engine 0.0 MB / 4.6 MB', 'Downloading OCR engine 4.6 MB / 4.6 MB', 'Reading text…']);
    expect(await o.events('ocr-model-progress')).toEqual([progress(0, 0), progress(0, 4819576), progress(1, 4819576)]);

    await releaseInvoke(o.page, 'snip_ocr_text', ANSWER);
    await o.page.waitForSelector(`${DIALOG}[open]`);
    expect(await statusText(o)).toBeNull();
    expect(await o.page.locator(OCR_BUTTON).isDisabled()).toBe(false);
    expect(await o.events('ocr-result-shown')).toEqual([{ engine: 'system', chars: 29, lines: 2, words: 6 }]);
    expect(await textOf(o, '#ocr-result-title')).toBe('Recognized text');
    expect(await textOf(o, `${DIALOG} pre[aria-label="Recognized text preview"]`)).toBe(ANSWER.text);
    expect(await o.page.inputValue('[data-ocr-result="format"]')).toBe('csv');
    // The listener is gone: later progress shows nothing.
    await fireEvent(o.page, 'ocr-model-progress', progress(0, 10));
    expect(await statusText(o)).toBeNull();

    await o.page.getByRole('button', { name: 'Copy all' }).click();
    expect((await o.calls('snip_copy_text')).map((c) => c.args)).toEqual([{ text: ANSWER.text }]);
    expect(await lastToast(o)).toBe('Text copied (29 chars)');
    expect(await onTop(o, '.overlay-toast')).toBe(true);

    await o.page.click('[data-ocr-result="export"]');
    await until(o, () => window.__fakeBridge.calls.some((c) => c.args?.name === 'ocr-export-result'));
    await o.page.selectOption('[data-ocr-result="format"]', 'txt');
    await o.page.click('[data-ocr-result="export"]');
    await until(o, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'snip_ocr_export').length === 2);
    expect((await o.calls('snip_ocr_export')).map((c) => c.args)).toEqual([
      { format: 'csv', content: CSV }, { format: 'txt', content: ANSWER.text },
    ]);
    await until(o, () => window.__fakeBridge.calls.filter((c) => c.args?.name === 'ocr-export-result').length === 2);
    expect(await o.events('ocr-export-result')).toEqual([
      { format: 'csv', saved: true, path: '/home/me/Tarvio-OCR.csv' }, { format: 'txt', saved: true, path: '/home/me/Tarvio-OCR.csv' },
    ]);
    expect(await lastToast(o)).toBe('Saved to /home/me/Tarvio-OCR.csv');

    // Keys stay in the dialog: Enter does not copy the selection, Escape
    // closes the dialog and not the selection.
    await o.page.focus(`${DIALOG} pre`);
    await o.page.keyboard.press('Enter');
    await o.page.keyboard.press('Escape');
    await until(o, (s) => !document.querySelector(s), DIALOG);
    expect((await o.state()).rect).toEqual(rect);
    expect(await o.calls('snip_finish_copy')).toHaveLength(0);
    expect(await o.calls('snip_finish_copy_frozen')).toHaveLength(0);
    expect(await o.calls('snip_finish_cancel')).toHaveLength(0);

    // The format choice lasts for the page; a press on the backdrop closes.
    await recognize(o, ANSWER);
    expect(await o.page.inputValue('[data-ocr-result="format"]')).toBe('txt');
    await o.page.mouse.click(4, 4);
    await until(o, (s) => !document.querySelector(s), DIALOG);
    expect(o.errors).toEqual([]);
  });

  it.each([
    ['a time-out', { found: false, text: 'ocr-timeout', lines: [], engine: 'none' },
      'Recognition timed out — try again or select a smaller area', 'ocr-timeout', { chars: 11 }],
    ['nothing found', { found: false, text: '', lines: [], engine: 'system' }, 'No text recognized', null, null],
    ['a failed command', { __error: 'worker gone' }, 'No text recognized', 'ocr-error', { message: 'worker gone' }],
  ])('%s: a toast, no dialog, the selection kept', async (_name, answer, toast, event, detail) => {
    const o = await open({ fixtures: { snip_ocr_text: answer } });
    const rect = (await o.state()).rect;
    await recognize(o);
    expect(await lastToast(o)).toBe(toast);
    expect(await o.page.locator(DIALOG).count()).toBe(0);
    if (event) expect(await o.events(event)).toEqual([detail]);
    expect((await o.state()).rect).toEqual(rect);
    expect(await o.page.locator(OCR_BUTTON).isDisabled()).toBe(false);
  });

  it.each([
    ['cancelled', { saved: false, path: null }, null, [['ocr-export-cancelled', { format: 'csv' }]]],
    ['not written', { saved: false, path: null, error: 'Permission denied' }, 'Export failed — check the folder and try again',
      [['ocr-export-error', { format: 'csv', message: 'Permission denied' }]]],
    ['not written, told why', { saved: false, path: null, error: 'No space left on device (os error 28)',
      message: 'Could not save /full/a.csv: the disk is full' }, 'Could not save /full/a.csv: the disk is full',
    [['ocr-export-error', { format: 'csv', message: 'No space left on device (os error 28)' }]]],
    ['a failed command', { __error: 'dialog failed' }, 'Export failed — check the folder and try again',
      [['ocr-export-error', { format: 'csv', message: 'dialog failed' }]]],
  ])('export %s', async (_name, answer, toast, events) => {
    const o = await open({ fixtures: { snip_ocr_text: ANSWER, snip_ocr_export: answer } });
    await recognize(o);
    await o.page.click('[data-ocr-result="export"]');
    await until(o, () => window.__fakeBridge.calls.some((c) => /^ocr-export-(cancelled|error)$/.test(c.args?.name ?? '')));
    for (const [name, detail] of events) expect(await o.events(name)).toEqual([detail]);
    expect(await lastToast(o)).toBe(toast);
    expect(await o.page.locator(`${DIALOG}[open]`).count()).toBe(1);
  });

  it('the toolbar\'s first placement traces where each button is, once', async () => {
    const o = await open();
    await until(o, () => window.__fakeBridge.calls.some((c) => c.args?.name === 'toolbar-shown'));
    const [shown, ...more] = await o.events('toolbar-shown');
    expect(more).toEqual([]);
    const box = await o.page.locator(OCR_BUTTON).boundingBox();
    const r = shown.buttons.ocr;
    expect(Math.abs(r.x - box.x) <= 1 && Math.abs(r.y - box.y) <= 1).toBe(true);
    expect(r.width).toBe(Math.round(box.width));
    expect(Object.keys(shown.buttons)).toEqual(expect.arrayContaining(['ocr', 'qr']));
  });

  it('250 lines: the preview shows 200, copy and export take all; a blank text exports nothing', async () => {
    const many = Array.from({ length: 250 }, (_, i) => `line ${i + 1}`).join('\n');
    const o = await open({ fixtures: { snip_ocr_text: { found: true, text: many, lines: [], engine: 'ppocrv5' }, snip_ocr_export: { saved: true, path: '/tmp/a.txt' } } });
    await recognize(o);
    const shown = await textOf(o, `${DIALOG} pre`);
    expect(shown.split('\n')).toHaveLength(200);
    expect(shown.endsWith('line 200')).toBe(true);
    await o.page.getByRole('button', { name: 'Copy all' }).click();
    await o.page.selectOption('[data-ocr-result="format"]', 'txt');
    await o.page.click('[data-ocr-result="export"]');
    await until(o, () => window.__fakeBridge.calls.some((c) => c.cmd === 'snip_ocr_export'));
    expect((await o.calls('snip_copy_text'))[0].args.text).toBe(many);
    expect((await o.calls('snip_ocr_export'))[0].args.content).toBe(many);

    await o.page.evaluate((d) => document.querySelector(d).close(), DIALOG);
    await o.page.evaluate(() => window.__fakeBridge.setFixture('snip_ocr_text', { found: true, text: ' \n ', lines: [], engine: 'system' }));
    await recognize(o);
    await o.page.click('[data-ocr-result="export"]');
    expect(await lastToast(o)).toBe('Nothing to export');
    expect(await o.calls('snip_ocr_export')).toHaveLength(1);
  });

  it.each(['en', 'zh-CN'])('the result dialog in %s (screenshot)', async (language) => {
    const o = await open({ language, fixtures: { snip_ocr_text: ANSWER } });
    await recognize(o);
    await o.page.getByRole('button', { name: language === 'en' ? 'Copy all' : '全部复制' }).click();
    await o.page.screenshot({ path: artifactPath(`overlay-ocr-result-${language}.png`) });
    const look = await o.page.evaluate((d) => {
      const dialog = document.querySelector(d);
      const box = dialog.getBoundingClientRect();
      const buttons = [...dialog.querySelectorAll('button')].map((b) => b.getBoundingClientRect());
      return {
        width: box.width,
        inside: buttons.every((b) => b.right <= box.right && b.bottom <= box.bottom),
        oneRow: new Set(buttons.map((b) => Math.round(b.top))).size === 1,
        font: getComputedStyle(dialog).fontFamily,
      };
    }, DIALOG);
    expect(look).toMatchObject({ inside: true, oneRow: true });
    expect(look.width).toBeGreaterThanOrEqual(520); // 520 inside a 1 px border
    expect(look.width).toBeLessThanOrEqual(522);
    expect(look.font).not.toMatch(/^(serif|Times)/);
    expect(o.errors).toEqual([]);
  });
});
