// The overlay page in Chromium with the fake bridge, at device scales 1 and
// 1.25: selection, picking, keys, history, finishing actions and annotation
// editing, asserted through __e2eState and the commands the page sent.
import { afterEach, describe, expect, it } from 'vitest';
import { WINDOWS, openOverlay, pngDataUrl, pngSize, rampPixel, sharedPixel } from './overlay-rig.js';

let overlay = null;
afterEach(async () => {
  await overlay?.close();
  overlay = null;
});

async function open(scale, options = {}) {
  overlay = await openOverlay({ scale, ...options });
  await overlay.ready();
  return overlay;
}

const toPage = (scale, p) => ({ x: p.x / scale, y: p.y / scale });
const centre = (r) => ({ x: r.x + r.width / 2, y: r.y + r.height / 2 });
const until = (o, fn, arg) => o.page.waitForFunction(fn, arg, { timeout: 5000 });
const toolbarShown = (o) => o.page.evaluate(() => !document.getElementById('annotation-toolbar').hidden);
const isWhole = (r) => ['x', 'y', 'width', 'height'].every((k) => Number.isInteger(r[k]));
// A copy is either command: the page's composed PNG, or a cut the back end
// makes from the frozen display.
const copyCalls = (o) => o.page.evaluate(() => window.__fakeBridge.calls.filter((c) => c.cmd.startsWith('snip_finish_copy')));
const untilCopied = (o) => until(o, () => window.__fakeBridge.calls.some((c) => c.cmd.startsWith('snip_finish_copy')));

// A selection in page pixels, for the editing scenarios.
const SELECTION = { from: { x: 200, y: 150 }, to: { x: 600, y: 450 } };
async function select(o) {
  await o.drag(SELECTION.from, SELECTION.to);
  return (await o.state()).rect;
}

// The pixel of a PNG data URL at (x, y), read back in the page.
function pixelOf(o, dataUrl, x, y) {
  return o.page.evaluate(async ([url, px, py]) => {
    const img = new Image();
    img.src = url;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return Array.from(ctx.getImageData(px, py, 1, 1).data.slice(0, 3));
  }, [dataUrl, x, y]);
}

describe.each([1, 1.25])('overlay at device scale %s', (scale) => {
  it('boots: ready with whole-millisecond timings, stage size, shortcut panel', async () => {
    const o = await open(scale);
    const [ready] = await o.calls('snip_overlay_ready');
    expect(ready.args.displayId).toBe(7);
    for (const k of ['fetchMs', 'decodeMs', 'paintMs']) expect(Number.isInteger(ready.args.detail[k])).toBe(true);
    expect(ready.args.detail.firstFrame).toBe('stage');
    expect(await o.page.evaluate(() => window.__e2eFs)).toEqual({ width: 800 * scale, height: 600 * scale });
    const stage = await o.page.evaluate(() => {
      const c = document.getElementById('stage');
      return { w: c.width, h: c.height, tag: c.tagName };
    });
    expect(stage).toEqual({ w: 800 * scale, h: 600 * scale, tag: 'CANVAS' });
    expect(await o.page.textContent('#key-hints .hint-title')).toBe('Shortcuts');
    const state = await o.state();
    expect(state).toMatchObject({ rect: null, detectionMode: 'element', detectedCount: 2, historyIndex: 0, annotationTool: 'select' });
    expect(o.errors).toEqual([]);
  });

  it('clicking a highlighted window selects exactly it and shows the toolbar', async () => {
    const o = await open(scale);
    const small = WINDOWS[0];
    await o.page.mouse.move(...Object.values(toPage(scale, centre(small))));
    await until(o, (w) => JSON.stringify(window.__e2eState.highlight) === JSON.stringify(w), small);
    await o.click(toPage(scale, centre(small)));
    expect((await o.state()).rect).toEqual(small);
    expect(await toolbarShown(o)).toBe(true);
    const [probe] = await o.events('automation-click-probe');
    expect(probe).toMatchObject({ hasWindow: true, windowKey: '150,120,200,150' });
  });

  it.each([
    ['within the slop the window is still picked', { x: 8, y: 0 }, 'window'],
    ['beyond the slop a region is drawn from the press point', { x: 20, y: 15 }, 'region'],
  ])('press on a window and move: %s', async (_name, travel, expected) => {
    const o = await open(scale);
    const small = WINDOWS[0];
    const p = toPage(scale, centre(small));
    await o.page.mouse.move(p.x, p.y);
    await until(o, () => window.__e2eState.highlight !== null);
    await o.page.mouse.down();
    await o.page.mouse.move(p.x + travel.x, p.y + travel.y, { steps: 3 });
    await o.page.mouse.up();
    await o.settle();
    const { rect } = await o.state();
    if (expected === 'window') {
      expect(rect).toEqual(small);
    } else {
      const want = { x: p.x * scale, y: p.y * scale, width: travel.x * scale, height: travel.y * scale };
      for (const k of Object.keys(want)) expect(rect[k]).toBeCloseTo(want[k], 6);
    }
  });

  it('a 1 × 1 drag selects nothing and hides the toolbar; a bare click keeps a selection', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    const rect = await select(o);
    expect(rect).not.toBeNull();
    await o.click({ x: 700, y: 100 });
    expect((await o.state()).rect).toEqual(rect);
    expect(await toolbarShown(o)).toBe(true);
    await o.drag({ x: 700, y: 100 }, { x: 700 + 1 / scale, y: 100 + 1 / scale }, { steps: 1 });
    expect((await o.state()).rect).toBeNull();
    expect(await toolbarShown(o)).toBe(false);
  });

  it('Tab steps element → off → window → element; Shift+Tab goes back', async () => {
    const o = await open(scale);
    const p = toPage(scale, centre(WINDOWS[0]));
    await o.page.mouse.move(p.x, p.y);
    await o.settle();
    const seen = [];
    for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab']) {
      await o.key(key);
      const s = await o.state();
      seen.push([s.detectionMode, s.windowDetection, s.highlight !== null]);
    }
    expect(seen).toEqual([['off', false, false], ['window', true, true], ['element', true, true], ['window', true, true]]);
    expect((await o.events('detection-mode-changed')).map((d) => d.mode)).toEqual(['off', 'window', 'element', 'window']);
  });

  it('element picking: a small icon gives its button; the pick sends its control type', async () => {
    const button = { x: 160, y: 130, width: 80, height: 40 };
    const elements = [
      { rect: { x: 100, y: 80, width: 400, height: 300 }, controlType: 'ControlType.Window' },
      { rect: button, controlType: 'ControlType.Button' },
      { rect: { x: 170, y: 140, width: 20, height: 20 }, controlType: 'ControlType.Image' },
    ];
    const o = await open(scale, { fixtures: { snip_list_automation_elements: { ok: true, elements } } });
    const p = toPage(scale, { x: 180, y: 150 });
    await o.page.mouse.move(p.x, p.y);
    await until(o, () => window.__e2eState.highlightedElement !== null);
    expect((await o.state()).highlight).toEqual(button);
    const [request] = await o.calls('snip_list_automation_elements');
    expect(request.args.displayId).toBe(7);
    await o.click(p);
    expect((await o.state()).rect).toEqual(button);
    expect(await o.events('automation-element-selected')).toEqual([{ controlType: 'ControlType.Button', nameLength: 0 }]);
  });

  it('an element tree is asked for at a point of the window it is kept for, also when the pointer moved on', async () => {
    const [top, below] = WINDOWS;
    const topButton = { x: 160, y: 130, width: 80, height: 40 };
    const belowButton = { x: 400, y: 300, width: 80, height: 60 };
    const o = await open(scale);
    await o.page.evaluate(([t, tb, bb]) => {
      const inside = (r, p) => p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
      const answer = (rect) => ({ ok: true, elements: [{ rect, controlType: 'ControlType.Button' }] });
      window.__fakeBridge.setHandler('snip_list_automation_elements', ({ point }) => answer(inside(t, point) ? tb : bb));
    }, [top, topButton, belowButton]);
    const belowOnly = toPage(scale, centre(belowButton));
    await o.page.mouse.move(belowOnly.x, belowOnly.y);
    await until(o, () => window.__e2eState.highlightedElement !== null);
    // Into the top window and straight back: its request is still waiting
    // when the pointer is over the window whose tree is known.
    const inTop = toPage(scale, { x: top.x + 10, y: top.y + 10 });
    await o.page.mouse.move(inTop.x, inTop.y);
    await o.page.mouse.move(belowOnly.x, belowOnly.y);
    await until(o, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'snip_list_automation_elements').length === 2);
    const [, request] = await o.calls('snip_list_automation_elements');
    const { x, y } = request.args.point;
    expect(x >= top.x && x < top.x + top.width && y >= top.y && y < top.y + top.height).toBe(true);
    const onButton = toPage(scale, centre(topButton));
    await o.page.mouse.move(onButton.x, onButton.y);
    await until(o, (b) => JSON.stringify(window.__e2eState.highlight) === JSON.stringify(b), topButton);
  });

  it('history: "," steps back to the oldest, "." returns to the live image, and a switch clears the selection', async () => {
    const history = pngDataUrl(64, 48, () => [10, 200, 30]);
    const o = await open(scale, { frozen: { historyCount: 2 }, fixtures: { snip_get_history_image: history } });
    await select(o);
    const indices = [];
    for (const key of [',', ',', ',', '.', '.', '.']) {
      await o.key(key);
      await o.settle();
      indices.push((await o.state()).historyIndex);
    }
    expect(indices).toEqual([1, 0, 0, 1, 2, 2]);
    expect(await o.events('history-changed')).toEqual([
      { index: 1, count: 2, historical: true }, { index: 0, count: 2, historical: true },
      { index: 1, count: 2, historical: true }, { index: 2, count: 2, historical: false },
    ]);
    expect((await o.calls('snip_get_history_image')).map((c) => c.args)).toEqual([
      { displayId: 7, index: 1 }, { displayId: 7, index: 0 }, { displayId: 7, index: 1 },
    ]);
    expect((await o.state()).rect).toBeNull();
  });

  it('a failed history fetch keeps the image, the selection and the annotations', async () => {
    const o = await open(scale, { frozen: { historyCount: 1 }, fixtures: { snip_get_history_image: { __error: 'gone' } } });
    await select(o);
    await o.tool('rect');
    await o.drag({ x: 250, y: 200 }, { x: 300, y: 260 });
    await o.key(',');
    await until(o, () => window.__fakeBridge.calls.some((c) => c.args?.name === 'history-load-failed'));
    const s = await o.state();
    expect(s).toMatchObject({ historyIndex: 1, annotationCount: 1 });
    expect(s.rect).not.toBeNull();
    expect(await o.events('history-load-failed')).toEqual([{ index: 0, count: 1 }]);
  });

  it('a plain selection is copied as a whole-pixel rectangle for the back end to cut', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    await o.drag({ x: 101.3, y: 77.6 }, { x: 333.7, y: 251.2 });
    const sel = (await o.state()).rect;
    await o.key('Enter');
    const [copy, ...more] = await copyCalls(o);
    expect(more).toEqual([]);
    expect(copy.cmd).toBe('snip_finish_copy_frozen');
    const { rect, displayId, patch } = copy.args;
    expect(isWhole(rect)).toBe(true);
    expect(rect.x).toBe(Math.floor(sel.x + 0.5));
    expect(rect.x + rect.width).toBe(Math.floor(sel.x + sel.width + 0.5));
    expect(displayId).toBe(7);
    expect(patch).toBeNull();
  });

  // The same selection copied in two snips: from a history image equal to
  // the live one (the page composes the PNG), and from the live image (the
  // back end cuts the frozen pixels and lays the page's pointer patch over
  // them). A page sends one copy in its life, so each copy has its own page.
  it('with the captured pointer inside, the cut and its patch give the page\'s own picture', async () => {
    const cursor = { x: Math.round(260 * scale) + 0.5, y: Math.round(210 * scale) };
    const live = pngDataUrl(800 * scale, 600 * scale, rampPixel);
    const options = { frozen: { windowRects: [], historyCount: 1, cursor }, fixtures: { snip_get_history_image: live } };
    const fromHistory = await open(scale, options);
    await fromHistory.key(',');
    await until(fromHistory, () => window.__e2eState.historyIndex === 0);
    await select(fromHistory);
    await fromHistory.key('Enter');
    await until(fromHistory, () => window.__fakeBridge.calls.some((c) => c.cmd === 'snip_finish_copy'));
    const [composed] = await fromHistory.calls('snip_finish_copy');
    await fromHistory.close();
    const o = await open(scale, options);
    await select(o);
    await o.key('Enter');
    await until(o, () => window.__fakeBridge.calls.some((c) => c.cmd === 'snip_finish_copy_frozen'));
    const [cut] = await o.calls('snip_finish_copy_frozen');
    expect(cut.args.rect).toEqual(composed.args.rect);
    const { rect, patch } = cut.args;
    expect(patch).not.toBeNull();
    expect([patch.x, patch.y].every(Number.isInteger)).toBe(true);
    const differing = await o.page.evaluate(async ([frozenUrl, pageUrl, r, p]) => {
      const load = async (url) => { const img = new Image(); img.src = url; await img.decode(); return img; };
      const [frozen, composedImage, patchImage] = await Promise.all([load(frozenUrl), load(pageUrl), load(p.pngDataUrl)]);
      const pixels = (draw) => {
        const c = document.createElement('canvas');
        c.width = r.width;
        c.height = r.height;
        const ctx = c.getContext('2d');
        draw(ctx);
        return ctx.getImageData(0, 0, r.width, r.height).data;
      };
      const backEnd = pixels((ctx) => {
        ctx.drawImage(frozen, r.x, r.y, r.width, r.height, 0, 0, r.width, r.height);
        ctx.drawImage(patchImage, p.x, p.y);
      });
      const page = pixels((ctx) => ctx.drawImage(composedImage, 0, 0));
      let count = 0;
      for (let i = 0; i < page.length; i += 1) if (page[i] !== backEnd[i]) count += 1;
      return count;
    }, [live, composed.args.pngDataUrl, rect, patch]);
    expect(differing).toBe(0);
  });

  it('Ctrl+A then Ctrl+C copies the whole display, never a pixel past its edge', async () => {
    const o = await open(scale);
    await o.key('Control+a');
    await o.key('Control+c');
    const [copy] = await o.calls('snip_finish_copy_frozen');
    expect(copy.args.rect).toEqual({ x: 0, y: 0, width: 800 * scale, height: 600 * scale });
  });

  // The engine's own copy follows a Ctrl+C the page lets through: it puts the
  // page's text selection on the clipboard, over the picture, whenever it
  // lands last. And the first copy ends the session: a second Ctrl+C, or
  // Enter then Ctrl+C, sends nothing more unless the first one failed.
  it.each([
    ['Control+c', 'Control+c', null, 1],
    ['Enter', 'Control+c', null, 1],
    ['Control+c', 'Enter', { __error: 'busy' }, 2],
  ])('%s then %s: default prevented, copies sent while the first answers %j: %i', async (first, second, answer, sent) => {
    const o = await open(scale, { fixtures: { snip_finish_copy_frozen: answer } });
    await o.page.evaluate(() => {
      window.__copyKeys = [];
      addEventListener('keydown', (e) => {
        if (e.key === 'Enter' || e.key === 'c') window.__copyKeys.push(e.defaultPrevented);
      });
    });
    await select(o);
    await o.key(first);
    await untilCopied(o);
    await o.key(second);
    expect(await o.page.evaluate(() => window.__copyKeys)).toEqual([true, true]);
    expect((await copyCalls(o)).length).toBe(sent);
  });

  // Frames during a drag repaint only what changed; each must leave the stage
  // as a full repaint of the same state leaves it (the pointer shown twice
  // toggles a full repaint). Anti-aliased edges drawn under a region's clip
  // may round a few levels apart; a part left stale, undimmed or framed is
  // tens of levels off. The captured pointer stays outside the compared
  // picture: its outline is drawn by another rasterizer under a clip.
  it('the stage after hovering, dragging and moving a selection equals a full repaint', async () => {
    const o = await open(scale, { frozen: { cursor: { x: 2, y: 2 } } });
    const snapshot = () => o.page.evaluate(() => {
      const c = document.getElementById('stage');
      window.__stageBefore = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    });
    const differsFromFullRepaint = async () => {
      await snapshot();
      await o.key('`');
      await o.key('`');
      return o.page.evaluate(() => {
        const c = document.getElementById('stage');
        const now = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let first = null;
        let count = 0;
        for (let i = 0; i < now.length; i += 1) {
          if (Math.abs(now[i] - window.__stageBefore[i]) <= 8) continue;
          if ((i >> 2) % c.width < 40 && (i >> 2) / c.width < 40) continue;
          count += 1;
          first ??= { x: (i >> 2) % c.width, y: Math.floor((i >> 2) / c.width) };
        }
        return count ? { count, first } : null;
      });
    };
    // Hovering windows moves the highlight and the magnifier.
    for (const p of [{ x: 90, y: 60 }, ...WINDOWS.map(centre).map((c) => toPage(scale, c)), { x: 700, y: 520 }]) {
      await o.page.mouse.move(p.x, p.y, { steps: 5 });
    }
    await o.settle();
    expect(await differsFromFullRepaint()).toBeNull();
    // A new selection dragged out in many small moves, checked while the
    // button is still down (magnifier shown) and after the release.
    await o.page.mouse.move(123.4, 91.7);
    await o.page.mouse.down();
    await o.page.mouse.move(401.3, 333.9, { steps: 37 });
    await o.page.mouse.move(250.6, 180.2, { steps: 11 });
    await o.settle();
    expect(await differsFromFullRepaint()).toBeNull();
    await o.page.mouse.move(517.5, 402.5, { steps: 23 });
    await o.page.mouse.up();
    await o.settle();
    expect(await differsFromFullRepaint()).toBeNull();
    // Moved by its inside, then resized from its top-left corner.
    const r = (await o.state()).rect;
    const inside = toPage(scale, centre(r));
    await o.drag(inside, { x: inside.x - 97.3, y: inside.y + 41.1 }, { steps: 19 });
    const moved = (await o.state()).rect;
    await o.drag(toPage(scale, moved), { x: 30.2, y: 20.7 }, { steps: 13 });
    expect(await differsFromFullRepaint()).toBeNull();
    expect(o.errors).toEqual([]);
  });

  it('a copy with an annotation carries the pixel probe', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    await select(o);
    await o.tool('rect');
    await o.drag({ x: 250, y: 200 }, { x: 350, y: 300 });
    await o.page.dblclick('#stage', { position: { x: 400, y: 400 } }).catch(() => {});
    await o.tool('select');
    await o.key('Enter');
    await until(o, () => window.__fakeBridge.calls.some((c) => c.cmd === 'snip_finish_copy'));
    const [copy] = await o.calls('snip_finish_copy');
    expect(copy.args.probe).toMatchObject({ before: expect.any(Array), after: expect.any(Array) });
    expect(copy.args.probe.after).not.toEqual(copy.args.probe.before);
  });

  it('Escape closes the text box, then clears the selection, then cancels the session', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    await select(o);
    await o.tool('text');
    await o.click({ x: 300, y: 250 });
    expect(await o.page.locator('textarea.annotation-text-editor').count()).toBe(1);
    await o.key('Escape');
    expect(await o.page.locator('textarea.annotation-text-editor').count()).toBe(0);
    expect((await o.state()).rect).not.toBeNull();
    await o.key('Escape');
    expect((await o.state()).rect).toBeNull();
    expect(await o.calls('snip_finish_cancel')).toHaveLength(0);
    await o.key('Escape');
    expect(await o.calls('snip_finish_cancel')).toHaveLength(1);
  });

  it('right click: clears the selection with its drawings, then cancels', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    await select(o);
    await o.tool('ellipse');
    await o.drag({ x: 250, y: 200 }, { x: 300, y: 260 });
    await o.page.mouse.click(400, 300, { button: 'right' });
    await o.settle();
    expect((await o.state())).toMatchObject({ rect: null, annotationCount: 0, canUndo: false });
    await o.page.mouse.click(400, 300, { button: 'right' });
    await until(o, () => window.__fakeBridge.calls.some((c) => c.cmd === 'snip_finish_cancel'));
  });

  // A drawing goes with the selection that held it, however the selection
  // is dropped: the next selection and its copy are clean, and undo cannot
  // bring it back.
  it.each([
    ['Escape with the "more" panel open', async (o) => {
      await o.page.click('#annotation-toolbar [data-action="more"]');
      expect(await o.page.locator('#annotation-toolbar .toolbar-more.is-open').count()).toBe(1);
      await o.key('Escape');
      expect((await o.state()).rect).toBeNull();
      expect(await o.page.locator('#annotation-toolbar .toolbar-more.is-open').count()).toBe(0);
    }],
    ['a new region drawn over it', async (o) => {
      await o.tool('select');
      await o.drag({ x: 100, y: 80 }, { x: 140, y: 120 });
    }],
  ])('a dropped selection takes its drawings: %s', async (_, drop) => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    await select(o);
    await o.tool('arrow');
    await o.drag({ x: 250, y: 200 }, { x: 350, y: 300 });
    expect((await o.state()).annotationCount).toBe(1);
    await drop(o);
    await select(o);
    expect(await o.state()).toMatchObject({ annotationCount: 0, canUndo: false });
    await o.key('Control+Z');
    expect((await o.state()).annotationCount).toBe(0);
    await o.key('Enter');
    await untilCopied(o);
    const [copy] = await copyCalls(o);
    expect(copy.cmd).toBe('snip_finish_copy_frozen');
  });

  it('a press without a move keeps the selection and its drawings', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    const sel = await select(o);
    await o.tool('arrow');
    await o.drag({ x: 250, y: 200 }, { x: 350, y: 300 });
    await o.tool('select');
    await o.click({ x: 100, y: 80 });
    expect(await o.state()).toMatchObject({ rect: sel, annotationCount: 1 });
  });

  it('a drag under 2 pixels is dropped; Ctrl+Shift+Z clears everything', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    await select(o);
    await o.tool('rect');
    await o.drag({ x: 250, y: 200 }, { x: 250 + 1 / scale, y: 260 });
    expect((await o.state()).annotationCount).toBe(0);
    expect((await o.events('annotation-mouseup'))[0].meaningful).toBe(false);
    await o.drag({ x: 250, y: 200 }, { x: 300, y: 260 });
    await o.drag({ x: 320, y: 200 }, { x: 380, y: 260 });
    await o.key('Control+Shift+Z');
    expect(await o.state()).toMatchObject({ annotationCount: 0, canUndo: false });
  });

  it('polyline: clicks and a right click make one polyline; Escape drops a draft', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    await select(o);
    await o.tool('polyline');
    for (const p of [{ x: 250, y: 200 }, { x: 350, y: 200 }, { x: 350, y: 300 }]) await o.click(p);
    expect((await o.state()).annotationCount).toBe(0);
    await o.page.mouse.click(350, 300, { button: 'right' });
    await o.settle();
    expect(await o.state()).toMatchObject({ annotationKinds: ['polyline'], rect: expect.any(Object) });
    await o.click({ x: 260, y: 320 });
    await o.page.mouse.move(300, 340);
    await o.key('Escape');
    expect(await o.state()).toMatchObject({ annotationCount: 1 });
    expect((await o.state()).rect).not.toBeNull();
  });

  it('text: typed text commits with Ctrl+Enter; an empty box gives nothing', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    await select(o);
    await o.tool('text');
    await o.click({ x: 300, y: 250 });
    await o.click({ x: 320, y: 330 });
    expect((await o.state()).annotationCount).toBe(0);
    await o.page.keyboard.type('Hello');
    await o.key('Control+Enter');
    expect(await o.state()).toMatchObject({ annotationKinds: ['text'] });
    expect(await o.events('annotation-text-commit')).toEqual([{ length: 5 }]);
    expect(await toolbarShown(o)).toBe(true);
  });

  it('a selected text rotates with its handle; Shift snaps it upright', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    await select(o);
    await o.tool('text');
    await o.click({ x: 300, y: 250 });
    await o.page.keyboard.type('Turn');
    await o.key('Control+Enter');
    await o.tool('select');
    await o.click({ x: 310, y: 260 });
    const { selectedTextHandle: h, selectedTextRotation } = await o.state();
    expect(selectedTextRotation).toBe(0);
    await o.drag(h, { x: h.x + 200, y: h.y + 24 / scale });
    const turned = (await o.state()).selectedTextRotation;
    expect(turned).toBeGreaterThan(60);
    expect(turned).toBeLessThan(100);
    const h2 = (await o.state()).selectedTextHandle;
    await o.page.keyboard.down('Shift');
    await o.drag(h2, { x: h2.x + 5, y: h2.y + 40 });
    await o.page.keyboard.up('Shift');
    expect((await o.state()).selectedTextRotation).toBe(0);
    await o.key('Control+z');
    expect((await o.state()).selectedTextRotation).toBeCloseTo(turned, 5);
  });

  it('the eraser removes the shape under it and nothing else', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    await select(o);
    await o.tool('rect');
    await o.drag({ x: 250, y: 200 }, { x: 300, y: 250 });
    await o.tool('arrow');
    await o.drag({ x: 400, y: 300 }, { x: 500, y: 400 });
    await o.tool('eraser');
    await o.click({ x: 560, y: 200 });
    expect((await o.state()).annotationCount).toBe(2);
    await o.click({ x: 275, y: 250 });
    expect((await o.state()).annotationKinds).toEqual(['arrow']);
  });

  it('width: ] and [ and the wheel change it, the select tool ignores the wheel', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    await select(o);
    await o.key(']');
    await o.key(']');
    expect((await o.state()).annotationWidth).toBe(6);
    await o.page.mouse.wheel(0, -100);
    await o.settle();
    expect((await o.state()).annotationWidth).toBe(6);
    await o.tool('pen');
    await o.page.mouse.wheel(0, -100);
    await o.settle();
    await o.key('[');
    await o.key('[');
    expect((await o.state()).annotationWidth).toBe(5);
  });

  it('colour copy: C copies the hex under the pointer, Shift switches to rgb', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    const p = { x: 301, y: 211 };
    await o.page.mouse.move(p.x, p.y);
    await o.settle();
    const [r, g, b] = rampPixel(Math.round(p.x * scale), Math.round(p.y * scale));
    await o.key('c');
    const hex = `#${[r, g, b].map((v) => v.toString(16).toUpperCase().padStart(2, '0')).join('')}`;
    expect((await o.state()).lastColorText).toBe(hex);
    await o.key('Shift');
    await o.key('c');
    const texts = (await o.calls('snip_copy_color')).map((c) => c.args.text);
    expect(texts).toEqual([hex, `rgb(${r}, ${g}, ${b})`]);
    expect((await o.state()).colorFormat).toBe('rgb');
  });

  it('keys: R last region, arrows move and grow, W A S D move the pointer, ` hides the pointer', async () => {
    const o = await open(scale, { frozen: { cursor: { x: 60, y: 70 } } });
    await o.key('r');
    expect((await o.state()).rect).toEqual({ x: 40, y: 50, width: 120, height: 90 });
    await o.key('ArrowLeft');
    await o.key('Control+ArrowUp');
    await o.key('Shift+ArrowRight');
    expect((await o.state()).rect).toEqual({ x: 39, y: 49, width: 119, height: 91 });
    for (const k of ['w', 'a', 's', 'd']) await o.key(k);
    expect((await o.calls('snip_move_cursor')).map((c) => [c.args.dx, c.args.dy])).toEqual([[0, -1], [-1, 0], [0, 1], [1, 0]]);
    expect((await o.state()).pointerVisible).toBe(true);
    await o.key('`');
    expect(await o.state()).toMatchObject({ pointerVisible: false, pointer: { x: 60, y: 70 } });
  });

  it('the colour field opens the in-page picker, and a swatch sets the colour', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    await select(o);
    await o.page.click('#annotation-toolbar input[type="color"]');
    await o.page.waitForSelector('.overlay-color-picker:not([hidden])');
    await o.page.click('.overlay-color-swatch[data-color="#007aff"]');
    expect(await o.page.inputValue('#annotation-toolbar input[type="color"]')).toBe('#007aff');
    expect(await o.page.locator('.overlay-color-picker').isHidden()).toBe(true);
    expect(await o.calls('snip_finish_cancel')).toHaveLength(0);
  });
});

// Answers of the back end and the tool table: the same code at every scale,
// so they run at the fractional one only.
describe.each([1.25])('overlay answers and tools at device scale %s', (scale) => {
  it.each([
    ['Control+s', 'dialog', { saved: false }, { mode: 'dialog', saved: false, format: null }, 'save-result'],
    ['Control+Shift+S', 'quick', { saved: true, path: '/tmp/a.png', format: 'png', width: 1, height: 1 },
      { mode: 'quick', saved: true, format: 'png' }, 'save-result'],
    ['Control+s', 'dialog', { __error: 'busy' }, { mode: 'dialog', message: 'busy' }, 'save-error'],
    ['Control+Shift+S', 'quick', { saved: false, message: 'Could not save /full/a.png: the disk is full' },
      { mode: 'quick', saved: false, format: null, message: 'Could not save /full/a.png: the disk is full' }, 'save-result'],
  ])('%s saves in mode %s and reports the answer', async (key, mode, answer, detail, event) => {
    const o = await open(scale, { frozen: { windowRects: [] }, fixtures: { snip_save_image: answer } });
    await select(o);
    await o.key(key);
    await until(o, (name) => window.__fakeBridge.calls.some((c) => c.args?.name === name), event);
    const [save] = await o.calls('snip_save_image');
    expect(save.args.request.mode).toBe(mode);
    expect(save.args.request.displayId).toBe(7);
    expect(isWhole(save.args.request.rect)).toBe(true);
    expect(pngSize(save.args.request.pngDataUrl)).toEqual({ width: save.args.request.rect.width, height: save.args.request.rect.height });
    expect(await o.events(event)).toEqual([detail]);
    expect((await o.state()).rect).not.toBeNull();
    // Only a failed write is told, in the toast.
    if (answer.message) expect(await o.page.textContent('.overlay-toast[role="status"]')).toBe(answer.message);
    else expect(await o.page.$('.overlay-toast')).toBeNull();
  });

  it.each([
    [{ printed: true, error: null }, 'print-result', { printed: true, error: null }],
    [{ printed: false, error: 'invalid image' }, 'print-result', { printed: false, error: 'invalid image' }],
    [{ __error: 'no printer' }, 'print-error', { message: 'no printer' }],
  ])('print answered %j leaves the overlay open; Enter then copies', async (answer, event, detail) => {
    const o = await open(scale, { frozen: { windowRects: [] }, fixtures: { snip_print_image: answer } });
    const rect = await select(o);
    await o.key('Control+p');
    await until(o, (name) => window.__fakeBridge.calls.some((c) => c.args?.name === name), event);
    expect(await o.events(event)).toEqual([detail]);
    expect((await o.state()).rect).toEqual(rect);
    await o.key('Enter');
    await untilCopied(o);
  });

  it.each([
    [{ started: true }, false],
    [{ started: false }, true],
    [{ __error: 'already running' }, true],
  ])('scrolling capture answered %j: toolbar shown again = %s, the frozen screen kept likewise', async (answer, shownAgain) => {
    const o = await open(scale, { frozen: { windowRects: [] }, fixtures: { snip_scroll_start: answer } });
    await select(o);
    await o.page.click('#annotation-toolbar [data-action="scroll"]');
    await until(o, () => window.__fakeBridge.calls.some((c) => /^scroll-start-(result|error)$/.test(c.args?.name ?? '')));
    const [call] = await o.calls('snip_scroll_start');
    expect(isWhole(call.args.request.rect)).toBe(true);
    expect(call.args.request.displayId).toBe(7);
    expect(await toolbarShown(o)).toBe(shownAgain);
    // A started capture ends the snip: the page is not shown again and gives
    // its full-screen buffers back; one that did not start keeps them.
    const stageWidth = await o.page.evaluate(() => document.getElementById('stage').width);
    expect(stageWidth > 0).toBe(shownAgain);
  });

  it.each([
    [{ found: true, text: 'x'.repeat(45) }, `QR code copied:${'x'.repeat(40)}\u2026`],
    [{ found: true, text: 'y'.repeat(40) }, `QR code copied:${'y'.repeat(40)}`],
    [{ found: false, text: null }, 'No QR code found'],
    [{ __error: 'decoder failed' }, 'No QR code found'],
  ])('QR scan answered %j shows the toast %s', async (answer, toast) => {
    const o = await open(scale, { frozen: { windowRects: [] }, fixtures: { snip_scan_qrcode: answer } });
    const rect = await select(o);
    await o.page.click('#annotation-toolbar [data-action="qr"]');
    await o.page.waitForSelector('.overlay-toast[role="status"]');
    expect(await o.page.textContent('.overlay-toast')).toBe(toast);
    const [scan] = await o.calls('snip_scan_qrcode');
    expect(pngSize(scan.args.pngDataUrl)).toEqual({ width: Math.round(rect.width), height: Math.round(rect.height) });
    if (answer.__error) expect(await o.events('qr-scan-error')).toEqual([{ message: 'decoder failed' }]);
  });

  it.each(['rect', 'ellipse', 'arrow', 'line', 'pen', 'marker', 'mosaic', 'blur'])(
    'the %s tool draws one shape; Ctrl+Z undoes it and Ctrl+Y redoes it', async (tool) => {
      const o = await open(scale, { frozen: { windowRects: [] } });
      await select(o);
      await o.tool(tool);
      await o.drag({ x: 250, y: 200 }, { x: 330, y: 270 }, { steps: 6 });
      expect(await o.state()).toMatchObject({ annotationCount: 1, annotationKinds: [tool], annotationTool: tool, canUndo: true });
      const [up] = await o.events('annotation-mouseup');
      expect(up).toMatchObject({ tool, meaningful: true });
      await o.key('Control+z');
      expect(await o.state()).toMatchObject({ annotationCount: 0, canUndo: false, canRedo: true });
      await o.key('Control+y');
      expect(await o.state()).toMatchObject({ annotationCount: 1, canRedo: false });
    },
  );


  it('Enter in the width field sets the width and does not copy; after a press on the stage Enter copies', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    await select(o);
    await o.page.fill('#annotation-toolbar input.toolbar-number', '9');
    await o.page.press('#annotation-toolbar input.toolbar-number', 'Enter');
    await o.settle();
    expect((await o.state()).annotationWidth).toBe(9);
    expect(await copyCalls(o)).toHaveLength(0);
    await o.click({ x: 300, y: 300 });
    await o.key('Enter');
    await untilCopied(o);
  });

  it('double-clicking a highlighted window selects and copies it', async () => {
    const o = await open(scale);
    const small = WINDOWS[0];
    const p = toPage(scale, centre(small));
    await o.page.mouse.move(p.x, p.y);
    await until(o, () => window.__e2eState.highlight !== null);
    await o.page.mouse.dblclick(p.x, p.y);
    await untilCopied(o);
    const [copy] = await copyCalls(o);
    expect(copy.args.rect).toEqual(small);
  });

  it('Space during a drag moves the region instead of resizing it', async () => {
    const o = await open(scale, { frozen: { windowRects: [] } });
    await o.page.mouse.move(100, 100);
    await o.page.mouse.down();
    await o.page.mouse.move(200, 180, { steps: 3 });
    await o.page.keyboard.down(' ');
    await o.page.mouse.move(250, 200, { steps: 3 });
    await o.page.keyboard.up(' ');
    await o.page.mouse.up();
    await o.settle();
    const r = (await o.state()).rect;
    const want = { x: 150 * scale, y: 120 * scale, width: 100 * scale, height: 80 * scale };
    for (const k of Object.keys(want)) expect(r[k]).toBeCloseTo(want[k], 6);
  });

  it('a history image of another size is stretched: copy gives the selection size in its colour', async () => {
    const history = pngDataUrl(64, 48, () => [10, 200, 30]);
    const o = await open(scale, { frozen: { historyCount: 1, windowRects: [] }, fixtures: { snip_get_history_image: history } });
    await o.key(',');
    await until(o, () => window.__e2eState.historyIndex === 0);
    await select(o);
    await o.key('Enter');
    await until(o, () => window.__fakeBridge.calls.some((c) => c.cmd === 'snip_finish_copy'));
    const [copy] = await o.calls('snip_finish_copy');
    expect(pngSize(copy.args.pngDataUrl)).toEqual({ width: copy.args.rect.width, height: copy.args.rect.height });
    expect(await pixelOf(o, copy.args.pngDataUrl, 5, 5)).toEqual([10, 200, 30]);
  });
});

// A release over the toolbar (or anything else above the stage) still ends
// the drag that a press on the stage began.
describe('drags released over the toolbar', () => {
  const toolbarCentre = async (o) => {
    const b = await o.page.locator('#annotation-toolbar').boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };

  it('a new selection ends there and no longer follows the pointer', async () => {
    const o = await open(1, { frozen: { windowRects: [] } });
    await select(o);
    const over = await toolbarCentre(o);
    await o.drag({ x: 40, y: 30 }, over);
    const rect = (await o.state()).rect;
    expect(rect).toEqual({ x: 40, y: 30, width: over.x - 40, height: over.y - 30 });
    await o.page.mouse.move(300, 300, { steps: 3 });
    await o.settle();
    expect((await o.state()).rect).toEqual(rect);
    expect(await toolbarShown(o)).toBe(true);
  });

  it('a shape being drawn is kept', async () => {
    const o = await open(1, { frozen: { windowRects: [] } });
    await select(o);
    await o.tool('rect');
    await o.drag({ x: 250, y: 200 }, await toolbarCentre(o), { steps: 6 });
    expect(await o.state()).toMatchObject({ annotationCount: 1, annotationKinds: ['rect'] });
    expect((await o.events('annotation-mouseup'))[0]).toMatchObject({ tool: 'rect', meaningful: true });
    await o.drag({ x: 300, y: 250 }, { x: 360, y: 300 });
    expect((await o.state()).annotationCount).toBe(2);
  });
});

// The frozen screen comes as pixels the program shares with the page when
// they are there under the answer's name and whole; else from its PNG.
describe('frozen screen from shared pixels', () => {
  const hex = (rgb) => `#${rgb.map((v) => v.toString(16).toUpperCase().padStart(2, '0')).join('')}`;
  const stagePixel = (o, p) => o.page.evaluate(({ x, y }) => {
    const c = document.getElementById('stage');
    return Array.from(c.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3));
  }, p);

  it.each([
    ['shared', 'pixels', { pixels: 'frozen-1-7' }, { name: 'frozen-1-7' }],
    ['not in the page', 'png', { pixels: 'frozen-1-7' }, { name: 'frozen-2-7' }],
    ['running out before the last row', 'png', { pixels: 'frozen-1-7' }, { name: 'frozen-1-7', rows: 100 }],
    ['not named by the answer', 'png', { pixels: null }, { name: 'frozen-1-7' }],
  ])('pixels %s: the stage and the colours come from the %s', async (_, source, frozen, shared) => {
    const o = await open(1, { frozen: { ...frozen, windowRects: [], lastRegion: null }, shared });
    const [ready] = await o.calls('snip_overlay_ready');
    expect(ready.args.detail.source).toBe(source);
    const expected = source === 'pixels' ? sharedPixel : rampPixel;
    await o.page.mouse.move(301, 211);
    await o.settle();
    await o.key('c');
    expect((await o.state()).lastColorText).toBe(hex(expected(301, 211)));
    await o.drag({ x: 100, y: 100 }, { x: 400, y: 300 });
    expect(await stagePixel(o, { x: 250, y: 170 })).toEqual(expected(250, 170));
    const asked = await o.page.evaluate(() => [...new Set(window.__pixelsAsked)]);
    expect(asked).toEqual(frozen.pixels ? ['frozen-1-7'] : []);
  });
});

describe('overlay life cycle', () => {
  it('no frozen screen: the session is cancelled and nothing is reported ready', async () => {
    overlay = await openOverlay({ frozen: null });
    const o = overlay;
    await until(o, () => window.__fakeBridge.calls.some((c) => c.cmd === 'snip_finish_cancel'));
    expect(await o.calls('snip_overlay_ready')).toHaveLength(0);
  });

  it('a frozen image that does not load cancels the session', async () => {
    overlay = await openOverlay({ frozen: { pngDataUrl: 'data:image/png;base64,AAAA' } });
    const o = overlay;
    await until(o, () => window.__fakeBridge.calls.some((c) => c.cmd === 'snip_finish_cancel'));
    expect(await o.calls('snip_overlay_ready')).toHaveLength(0);
  });

  it('leaving the page gives the full-screen canvases back at once', async () => {
    const o = await open(1);
    await o.drag({ x: 100, y: 100 }, { x: 300, y: 200 });
    const size = () => o.page.evaluate(() => {
      const c = document.getElementById('stage');
      return [c.width, c.height];
    });
    expect(await size()).toEqual([800, 600]);
    await o.page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide')));
    expect(await size()).toEqual([0, 0]);
  });

  it('heartbeat every second with a "perf" event of the samples', async () => {
    const o = await open(1);
    await o.page.mouse.move(300, 200);
    await o.page.mouse.move(320, 220);
    await until(o, () => window.__fakeBridge.calls.some((c) => c.args?.name === 'perf'));
    expect((await o.calls('snip_renderer_heartbeat')).length).toBeGreaterThan(0);
    const [perf] = await o.events('perf');
    expect(perf).toMatchObject({ mode: 'element', windows: 2, trees: 0, mousemove: { n: expect.any(Number) } });
    expect(perf['redraw-ms'].n).toBeGreaterThan(0);
  });
});
