// The pin host page in Chromium with the fake bridge: snapshots drawn into
// views, drag and resize at host scale 2, wheel steps, keys with and
// without annotation mode, the context menu, the magnifier, drops, editor
// teardown and typing into a text annotation. Asserted through the commands
// the page sent and __pinHostState.
import { afterEach, describe, expect, it } from 'vitest';
import { QUADRANTS, openPinHost, pinRecord, quadrantPicture, snapshotOf } from './pin-host-rig.js';

let host = null;
afterEach(async () => {
  await host?.close();
  host = null;
});

async function open(snapshot, options) {
  host = await openPinHost({ snapshot, ...options });
  return host;
}

const pinNode = (id) => `.logical-pin[data-pin-id="${id}"]`;
const hex = ([r, g, b]) => `#${[r, g, b].map((v) => v.toString(16).toUpperCase().padStart(2, '0')).join('')}`;

async function press(h, p, { button = 'left' } = {}) {
  await h.page.mouse.move(p.x, p.y);
  await h.page.mouse.down({ button });
  await h.page.mouse.up({ button });
  await h.settle();
}

async function chooseTool(h, id, tool) {
  await h.page.click(`#annotation-toolbar-${id} [data-tool="${tool}"]`);
}

// The pixel (x, y) of a PNG data URL, decoded in the page.
function pixelOf(h, dataUrl, x, y) {
  return h.page.evaluate(async ([url, px, py]) => {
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

describe('pin host page', () => {
  it('draws each snapshot: order, boxes, transforms, names; keeps the focus across a reorder', async () => {
    const a = pinRecord('pin-a', {
      x: 300, y: 150, zIndex: 3, scale: 1.5, flipX: -1, rotation: 90, opacity: 0.5, transformOrigin: { x: 50, y: 20 },
    });
    const b = pinRecord('pin-b', { x: 150, y: 100, width: 120, height: 80, zIndex: 5 });
    const h = await open(snapshotOf([a, b], { hostBounds: { x: 100, y: 50, width: 800, height: 600 } }));
    expect((await h.calls('pin_host_ready')).length).toBe(1);
    expect(await h.state()).toEqual({
      count: 2, ids: ['pin-a', 'pin-b'], clickThroughIds: [], magnifier: false, colorFormat: 'hex', lastColorText: '', hostWidth: 800,
    });
    const looks = await h.page.evaluate(() => [...document.getElementById('root').children].map((el) => ({
      cls: el.className, id: el.dataset.pinId, name: el.getAttribute('aria-label'),
      left: el.style.left, top: el.style.top, width: el.style.width, height: el.style.height,
      z: el.style.zIndex, opacity: el.style.opacity, transform: el.style.transform, origin: el.style.transformOrigin,
      layer: el.querySelector?.('canvas') ? [el.querySelector('canvas').width, el.querySelector('canvas').height] : null,
    })));
    expect(looks[0]).toEqual({
      cls: 'logical-pin', id: 'pin-a', name: 'Pin 1', left: '200px', top: '100px', width: '200px', height: '100px',
      z: '3', opacity: '1', transform: 'scale(-1.5, 1.5) rotate(90deg)', origin: '50px 20px', layer: [200, 100],
    });
    expect(looks[1]).toMatchObject({ id: 'pin-b', name: 'Pin 2', left: '50px', top: '50px', layer: [120, 80] });
    expect(looks[2].cls).toBe('magnifier-overlay');
    // The topmost pin new to the page takes the keys without a click.
    expect(await h.page.evaluate(() => document.activeElement.dataset.pinId)).toBe('pin-b');

    await h.page.focus(pinNode('pin-a'));
    await h.page.focus(pinNode('pin-b'));
    await h.push(snapshotOf([b, a], { hostBounds: { x: 100, y: 50, width: 800, height: 600 } }));
    expect(await h.page.evaluate(() => document.activeElement.dataset.pinId)).toBe('pin-b');
    expect(await h.page.getAttribute(pinNode('pin-b'), 'aria-label')).toBe('Pin 1');

    await h.push({ hostBounds: { x: 0, y: 0, width: 800, height: 600 }, language: 'en' });
    await h.push(snapshotOf([]));
    expect(await h.events('snapshot-received')).toEqual([{ count: 2 }, { count: -1 }, { count: 0 }]);
    expect(await h.page.evaluate(() => [...document.getElementById('root').children].map((el) => el.className)))
      .toEqual(['magnifier-overlay']);
    expect(h.errors).toEqual([]);
  });

  it('drags and resizes at host scale 2 in whole host pixels that add up to the pointer travel', async () => {
    // 800 × 600 page over 400 × 300 host pixels: sx = sy = 2.
    const pin = pinRecord('pin-a', { x: 50, y: 50, width: 100, height: 60 });
    const h = await open(snapshotOf([pin], { hostBounds: { x: 0, y: 0, width: 400, height: 300 } }));
    const mouse = h.page.mouse;
    await mouse.move(200, 160);
    expect(await h.page.$eval(pinNode('pin-a'), (el) => el.style.cursor)).toBe('move');
    await mouse.down();
    expect(await h.calls('pin_host_activate')).toEqual([{ id: 'pin-a' }]);
    await mouse.move(210, 160);
    await mouse.move(210, 160);
    expect(await h.calls('pin_host_move_by')).toEqual([{ id: 'pin-a', dx: 5, dy: 0, snap: false }]);
    for (let x = 211; x <= 217; x += 1) await mouse.move(x, 160);
    const moves = await h.calls('pin_host_move_by');
    expect(moves.every((m) => Number.isInteger(m.dx) && m.dy === 0)).toBe(true);
    expect(moves.reduce((sum, m) => sum + m.dx, 0)).toBe(9); // 17 page px = 8.5 host px
    await h.page.keyboard.down('Shift');
    await mouse.move(217, 180);
    await h.page.keyboard.up('Shift');
    expect((await h.calls('pin_host_move_by')).at(-1)).toEqual({ id: 'pin-a', dx: 0, dy: 10, snap: true });
    await mouse.up();
    await mouse.move(300, 300);
    expect((await h.calls('pin_host_move_by')).length).toBe(moves.length + 1);
    expect(await h.calls('pin_host_pointer_at')).toContainEqual({ x: 150, y: 150 });

    await mouse.move(103, 103);
    expect(await h.page.$eval(pinNode('pin-a'), (el) => el.style.cursor)).toBe('nwse-resize');
    await mouse.down();
    await mouse.move(93, 97);
    await mouse.up();
    expect(await h.calls('pin_host_resize_by')).toEqual([{ id: 'pin-a', edge: 'nw', dx: -5, dy: -3 }]);
  });

  it('wheel steps: zoom about the pointer, Ctrl fades, sideways shrinks; the origin follows the pushed scale', async () => {
    const pin = pinRecord('pin-a', { x: 100, y: 100, width: 200, height: 100 });
    const h = await open(snapshotOf([pin]));
    const mouse = h.page.mouse;
    await mouse.move(150, 120);
    await mouse.wheel(0, -100);
    await h.page.keyboard.down('Control');
    await mouse.wheel(0, -100);
    await mouse.wheel(0, 100);
    await h.page.keyboard.up('Control');
    await mouse.wheel(100, 0);
    await h.push(snapshotOf([{ ...pin, scale: 2, transformOrigin: { x: 0, y: 0 } }]));
    await mouse.wheel(0, -100);
    await h.settle();
    expect((await h.calls('pin_host_transform')).map((c) => c.action)).toEqual([
      { kind: 'scale', delta: 0.1, origin: { x: 50, y: 20 } },
      { kind: 'opacity', delta: 0.05 },
      { kind: 'opacity', delta: -0.05 },
      { kind: 'scale', delta: -0.1, origin: { x: 50, y: 20 } },
      { kind: 'scale', delta: 0.1, origin: { x: 25, y: 10 } },
    ]);
  });

  // The window keeps what the page drew before and lays opacity on itself:
  // on every screen a pin has a hard edge and full opacity, and overlays are
  // opaque and square. Where the screen cannot blend (no compositor) an
  // opacity step is not taken and a note says why; the note joins the
  // rectangles the window shows.
  it('one look on every screen; without a compositor a note instead of an opacity step', async () => {
    const pin = pinRecord('pin-a', { x: 100, y: 100, width: 200, height: 100, opacity: 0.5 });
    const h = await open(snapshotOf([pin]));
    const look = () => h.page.$eval(pinNode('pin-a'), (el) => [getComputedStyle(el).boxShadow, el.style.opacity]);
    const composited = await look();
    expect(composited).toEqual(['rgb(255, 255, 255) 0px 0px 0px 1px, rgb(43, 50, 64) 0px 0px 0px 2px', '1']);
    await h.page.evaluate(() => window.__onPinHostScreen(false));
    expect(await look()).toEqual(composited);
    await h.page.mouse.move(150, 120);
    await h.page.keyboard.down('Control');
    await h.page.mouse.wheel(0, -100);
    await h.page.keyboard.up('Control');
    await h.settle();
    expect(await h.calls('pin_host_transform')).toEqual([]);
    const note = await h.page.$eval('.pin-hint', (el) => ({ hidden: el.hidden, text: el.textContent, radius: getComputedStyle(el).borderRadius }));
    expect(note).toEqual({ hidden: false, text: 'Transparency needs a compositing window manager; this desktop has none.', radius: '0px' });
    await h.page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.cmd === 'pin_host_set_overlay_rects').at(-1)?.args.rects.length === 1);
    await h.page.evaluate(() => window.__onPinHostScreen(true));
    expect(await look()).toEqual(composited);
    await h.page.mouse.wheel(0, -100);
    await h.page.keyboard.down('Control');
    await h.page.mouse.wheel(0, -100);
    await h.page.keyboard.up('Control');
    await h.settle();
    expect((await h.calls('pin_host_transform')).map((c) => c.action.kind)).toEqual(['scale', 'opacity']);
    await h.page.mouse.click(150, 120, { button: 'right' });
    const menu = await h.page.$eval('.pin-menu', (el) => [getComputedStyle(el).borderRadius, getComputedStyle(el).backgroundColor]);
    expect(menu).toEqual(['0px', 'rgb(24, 27, 34)']);
  });

  it('a burst of 20 fine-grained wheel deltas makes one step, not twenty', async () => {
    const h = await open(snapshotOf([pinRecord('pin-a', { x: 100, y: 100, width: 200, height: 100 })]));
    await h.page.mouse.move(200, 150);
    const transforms = async () => (await h.calls('pin_host_transform')).length;
    for (let i = 0; i < 19; i += 1) await h.page.mouse.wheel(0, -2);
    await h.settle();
    expect(await transforms()).toBe(0);
    await h.page.mouse.wheel(0, -2);
    for (let i = 0; i < 20; i += 1) await h.page.mouse.wheel(0, -2);
    await h.settle();
    const steps = (await h.calls('pin_host_transform')).map((c) => [c.action.kind, c.action.delta]);
    expect(steps).toEqual([['scale', 0.1], ['scale', 0.1]]);
  });

  it('keys: number keys and Escape without annotation; with it only Space and the Ctrl keys act', async () => {
    const a = pinRecord('pin-a', { x: 100, y: 100, width: 200, height: 100 });
    const b = pinRecord('pin-b', { x: 400, y: 300, width: 200, height: 100, zIndex: 2 });
    const h = await open(snapshotOf([a, b]));
    await h.page.focus(pinNode('pin-a'));
    for (const k of ['1', '2', '3', '4', 'Control+1', 'Alt+2', 'Escape', 'Shift+Escape']) await h.key(k);
    expect((await h.calls('pin_host_transform')).map((c) => c.action)).toEqual([
      { kind: 'rotate', delta: 90 }, { kind: 'rotate', delta: -90 }, { kind: 'flip-x' }, { kind: 'flip-y' },
    ]);
    expect(await h.calls('pin_host_close')).toEqual([{ id: 'pin-a' }]);
    expect(await h.calls('pin_host_destroy')).toEqual([{ id: 'pin-a' }]);

    await h.clearCalls();
    await h.key('Space');
    await chooseTool(h, 'pin-a', 'rect');
    await h.page.mouse.move(120, 120);
    await h.page.mouse.down();
    await h.page.mouse.move(180, 160, { steps: 3 });
    await h.page.mouse.up();
    await h.page.focus(pinNode('pin-a'));
    for (const k of ['1', 'Escape', 'Shift+Escape', 'Control+c', 'Control+S', 'Control+v']) await h.key(k);
    expect(await h.calls('pin_host_transform')).toEqual([]);
    expect(await h.calls('pin_host_close')).toEqual([]);
    expect(await h.calls('pin_host_destroy')).toEqual([]);
    const exports = await h.calls('pin_host_export_image');
    expect(exports.map((e) => [e.id, e.mode])).toEqual([['pin-a', 'quick'], ['pin-a', 'dialog']]);
    expect(exports[0].pngDataUrl.startsWith('data:image/png;base64,')).toBe(true);
    // The rectangle's left edge at layer x 20 is in the copy; inside it is the picture.
    expect(await pixelOf(h, exports[0].pngDataUrl, 20, 40)).toEqual([255, 59, 48]);
    expect(await pixelOf(h, exports[0].pngDataUrl, 50, 40)).toEqual(QUADRANTS.tl);
    expect(await h.calls('pin_host_replace_from_clipboard')).toEqual([{ id: 'pin-a' }]);

    await h.page.focus(pinNode('pin-b'));
    await h.key('Space');
    expect(await h.events('shared-pin-annotation-toggle')).toEqual([
      { id: 'pin-a', active: true }, { id: 'pin-b', active: true },
    ]);
    const shown = await h.page.evaluate(() => ['pin-a', 'pin-b']
      .map((id) => !document.getElementById(`annotation-toolbar-${id}`).hidden));
    expect(shown).toEqual([false, true]);
  });

  // A modifier the page leaves unhandled goes back to the toolkit; when the
  // shortcut it begins has hidden the window by then, the toolkit swallows the
  // next key meant for the page. The page claims every lone modifier.
  it('claims a lone modifier key, and no other key it does not act on', async () => {
    const h = await open(snapshotOf([pinRecord('pin-a', { x: 100, y: 100, width: 200, height: 100 })]));
    await h.page.focus(pinNode('pin-a'));
    await h.page.evaluate(() => {
      window.__keysSeen = [];
      window.addEventListener('keydown', (e) => window.__keysSeen.push([e.key, e.defaultPrevented]));
    });
    for (const k of ['Shift', 'Control', 'Meta', 'x']) await h.key(k);
    expect(await h.page.evaluate(() => window.__keysSeen)).toEqual([
      ['Shift', true], ['Control', true], ['Meta', true], ['x', false],
    ]);
  });

  it('context menu: entries in order, Escape closes only the menu, an entry acts after closing it', async () => {
    const h = await open(snapshotOf([pinRecord('pin-a', { x: 100, y: 100, width: 200, height: 100 })]));
    await press(h, { x: 150, y: 150 }, { button: 'right' });
    const items = await h.page.$$eval('.pin-menu > *', (els) => els.map((el) => [
      el.getAttribute('role'), el.querySelector('span')?.textContent ?? '', el.querySelector('kbd')?.textContent ?? '',
    ]));
    expect(items.map(([role]) => role)).toEqual([...Array(8).fill('menuitem'), 'separator', 'menuitem']);
    expect(items[0]).toEqual(['menuitem', 'Rotate clockwise', '1']);
    expect(items.at(-1)).toEqual(['menuitem', 'Close', 'Esc']);
    expect(await h.page.getAttribute('.pin-menu', 'aria-label')).toBe('Pin menu');
    expect(await h.calls('pin_host_activate')).toEqual([{ id: 'pin-a' }]);

    // While the menu is open the pointer is not reported.
    const reports = (await h.calls('pin_host_pointer_at')).length;
    await h.page.mouse.move(160, 150);
    expect((await h.calls('pin_host_pointer_at')).length).toBe(reports);

    await h.page.focus(pinNode('pin-a'));
    await h.key('Escape');
    expect(await h.page.isVisible('.pin-menu')).toBe(false);
    expect(await h.calls('pin_host_close')).toEqual([]);

    await press(h, { x: 150, y: 150 }, { button: 'right' });
    await h.page.click('.pin-menu button[data-key="rotateCw"]');
    expect(await h.page.isVisible('.pin-menu')).toBe(false);
    expect((await h.calls('pin_host_transform')).map((c) => c.action)).toEqual([{ kind: 'rotate', delta: 90 }]);

    await h.page.focus(pinNode('pin-a'));
    await h.key('Space');
    await press(h, { x: 150, y: 150 }, { button: 'right' });
    expect(await h.page.isVisible('.pin-menu')).toBe(false);
  });

  it('reports what shows outside the pins: the menu before it paints, the toolbar, the magnifier; again when asked', async () => {
    const h = await open(snapshotOf([pinRecord('pin-a', { x: 100, y: 100, width: 200, height: 100 })]));
    const boxOf = async (selector) => {
      const b = await h.page.locator(selector).boundingBox();
      return { x: b.x, y: b.y, width: b.width, height: b.height };
    };
    const last = async () => (await h.calls('pin_host_set_overlay_rects')).at(-1)?.rects;

    await press(h, { x: 150, y: 150 }, { button: 'right' });
    const menu = await boxOf('.pin-menu');
    expect(menu.height).toBeGreaterThan(100);  // reaches well past the 100 px pin
    expect(await last()).toEqual([menu]);
    // The rectangle goes out before the page says the menu is open.
    const order = (await h.page.evaluate(() => window.__fakeBridge.calls))
      .map((c) => (c.cmd === 'snip_debug_event' ? c.args.name : c.cmd))
      .filter((name) => name === 'pin_host_set_overlay_rects' || name === 'pin-menu-open');
    expect(order).toEqual(['pin_host_set_overlay_rects', 'pin-menu-open']);
    await h.key('Escape');
    expect(await last()).toEqual([]);

    await h.page.focus(pinNode('pin-a'));
    await h.key('Space');
    const toolbar = await boxOf('#annotation-toolbar-pin-a');
    expect(await last()).toEqual([toolbar]);
    await h.page.click('#annotation-toolbar-pin-a [data-action="more"]');
    await h.settle();
    expect(await last()).toEqual([toolbar, await boxOf('#annotation-toolbar-pin-a .toolbar-more')]);
    await h.page.click('#annotation-toolbar-pin-a [data-action="more"]');
    await h.page.focus(pinNode('pin-a'));
    await h.key('Space');
    expect(await last()).toEqual([]);

    // The magnifier's lens and panel beside the pointer.
    await press(h, { x: 280, y: 180 });
    await h.key('Alt');
    await h.page.mouse.move(281, 180);
    await h.settle();
    const [lens] = await last();
    expect(lens).toMatchObject({ x: 281 + 14 - 3, y: 180 + 14 - 3, height: 88 + 84 + 6 });
    expect(lens.width).toBeGreaterThanOrEqual(88 + 6);

    // The back end dropped them (the window was hidden): the same list again.
    const sent = (await h.calls('pin_host_set_overlay_rects')).length;
    await h.page.evaluate(() => window.__onPinHostOverlaysDropped());
    const calls = await h.calls('pin_host_set_overlay_rects');
    expect(calls.length).toBe(sent + 1);
    expect(calls.at(-1).rects).toEqual([lens]);
  });

  it('a push with only changed members moves the pin and keeps its picture; an unknown pin asks for all', async () => {
    const pin = pinRecord('pin-a', { x: 100, y: 100, width: 200, height: 100 });
    const h = await open(snapshotOf([pin]));
    await h.page.$eval(`${pinNode('pin-a')} img`, (img) => { img.dataset.mark = 'kept'; });
    await h.push(snapshotOf([{ id: 'pin-a', bounds: { x: 150, y: 120, width: 200, height: 100 } }]));
    expect(await h.page.$eval(pinNode('pin-a'), (el) => [el.style.left, el.style.top, el.style.opacity])).toEqual(['150px', '120px', '1']);
    expect(await h.page.$eval(`${pinNode('pin-a')} img`, (img) => [img.dataset.mark, img.src.startsWith('data:image/png')]))
      .toEqual(['kept', true]);

    // A changes-only record of a pin the page never had: the page asks for
    // the whole snapshot and draws that.
    await h.clearCalls();
    await h.setFixture('pin_host_get_snapshot', snapshotOf([pin, pinRecord('pin-b', { x: 400, y: 300 })]));
    await h.push(snapshotOf([{ id: 'pin-a' }, { id: 'pin-b', zIndex: 2 }]));
    expect((await h.calls('pin_host_get_snapshot')).length).toBe(1);
    await h.page.waitForFunction(() => window.__pinHostState.count === 2);
  });

  it('magnifier: Alt shows it, C copies the colour under it in hex or rgb through a rotated, flipped pin', async () => {
    const pin = pinRecord('pin-a', { x: 100, y: 100, width: 200, height: 100 });
    const h = await open(snapshotOf([pin]));
    await press(h, { x: 150, y: 120 });
    await h.page.mouse.move(151, 120);
    await h.key('c');
    expect(await h.calls('pin_host_color_copied')).toEqual([]);
    // A chord's modifiers do nothing on their own.
    await h.key('Alt+Shift+X');
    await h.key('Shift+A');
    expect(await h.state()).toMatchObject({ magnifier: false, colorFormat: 'hex' });
    await h.key('Alt');
    await h.key('c');
    await h.key('Shift');
    await h.key('c');
    expect((await h.calls('pin_host_color_copied')).map((c) => c.text))
      .toEqual([hex(QUADRANTS.tl), `rgb(${QUADRANTS.tl.join(', ')})`]);
    expect(await h.events('shared-pin-color-copy')).toEqual([
      { id: 'pin-a', text: hex(QUADRANTS.tl) }, { id: 'pin-a', text: `rgb(${QUADRANTS.tl.join(', ')})` },
    ]);
    expect(await h.state()).toMatchObject({ magnifier: true, colorFormat: 'rgb', lastColorText: `51,20 ${QUADRANTS.tl.join(', ')}` });

    // Rotated 90° and mirrored left to right about its centre: image offset
    // (dx, dy) shows at page offset (dy, dx). Image (150, 20), in the green
    // quadrant, shows at page (170, 200).
    await h.push(snapshotOf([{ ...pin, rotation: 90, flipX: -1 }]));
    await h.page.mouse.move(170, 200);
    await h.key('c');
    expect((await h.calls('pin_host_color_copied')).at(-1).text).toBe(`rgb(${QUADRANTS.tr.join(', ')})`);

    await h.push(snapshotOf([{ ...pin, dataUrl: quadrantPicture(200, 101), height: 101 }]));
    expect(await h.state()).toMatchObject({ magnifier: false, lastColorText: '' });
  });

  it('a text card whose picture is replaced loses its text; the new picture resizes the layer', async () => {
    const card = pinRecord('pin-a', { x: 100, y: 100, width: 200, height: 100, text: 'Card text' });
    const h = await open(snapshotOf([card]));
    const inked = () => h.page.$eval(`${pinNode('pin-a')} canvas`, (c) => {
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i] > 0) n += 1;
      return [c.width, c.height, n];
    });
    const [, , before] = await inked();
    expect(before).toBeGreaterThan(0);
    // The back end sends a text that went as null (a pin keeps what a push
    // leaves out).
    await h.push(snapshotOf([{ ...card, text: null, dataUrl: quadrantPicture(120, 60), width: 120, height: 60 }]));
    expect(await inked()).toEqual([120, 60, 0]);
  });

  it('drops: the first link of a uri-list, a file link as a path, else "unsupported"', async () => {
    const h = await open(snapshotOf([pinRecord('pin-a', { x: 100, y: 100, width: 200, height: 100 })]));
    const drop = (uriList) => h.page.$eval(pinNode('pin-a'), (el, list) => {
      const data = new DataTransfer();
      if (list !== null) data.setData('text/uri-list', list);
      const over = new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true });
      el.dispatchEvent(over);
      el.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      return over.defaultPrevented;
    }, uriList);
    expect(await drop('# from a browser\r\nhttps://example.test/a.png\r\nhttps://example.test/b.png')).toBe(true);
    await h.setFixture('pin_host_replace_from_url', { __error: 'boom' });
    await drop('https://example.test/c.png');
    await drop('file:///home/me/My%20Pictures/d.png');
    await drop('# only a comment\n\n');
    await drop(null);
    await h.settle();
    expect(await h.calls('pin_host_replace_from_url')).toEqual([
      { id: 'pin-a', url: 'https://example.test/a.png' }, { id: 'pin-a', url: 'https://example.test/c.png' },
    ]);
    expect(await h.calls('pin_host_replace_from_path')).toEqual([{ id: 'pin-a', path: '/home/me/My Pictures/d.png' }]);
    expect(await h.events('pin-drop')).toEqual([
      { id: 'pin-a', source: 'url', ok: true },
      { id: 'pin-a', source: 'url', ok: false },
      { id: 'pin-a', source: 'path', ok: true },
      { id: 'pin-a', source: 'unsupported', ok: false },
      { id: 'pin-a', source: 'unsupported', ok: false },
    ]);
  });

  it('a pin that leaves the snapshot takes its editor along: toolbar, text box and listeners', async () => {
    const a = pinRecord('pin-a', { x: 100, y: 100, width: 200, height: 100 });
    const b = pinRecord('pin-b', { x: 400, y: 300, width: 200, height: 100 });
    const h = await open(snapshotOf([a, b]));
    await h.page.focus(pinNode('pin-a'));
    await h.key('Space');
    await chooseTool(h, 'pin-a', 'text');
    await press(h, { x: 150, y: 150 });
    expect(await h.page.locator('.annotation-text-editor').count()).toBe(1);

    await h.push(snapshotOf([b]));
    expect(await h.page.locator('#annotation-toolbar-pin-a').count()).toBe(0);
    expect(await h.page.locator('.annotation-text-editor').count()).toBe(0);
    await h.clearCalls();
    await press(h, { x: 150, y: 150 });
    await press(h, { x: 450, y: 350 });
    expect(await h.events('pin-annotation-down')).toEqual([]);
    expect(await h.calls('pin_host_activate')).toEqual([{ id: 'pin-b' }]);
  });

  // A text box that reaches past its pin shows only over the pin: its
  // see-through rest would show what the window kept from before (black
  // without a compositor).
  it('a text box near the pin edge is kept to the pin', async () => {
    const h = await open(snapshotOf([pinRecord('pin-a', { x: 100, y: 100, width: 300, height: 200 })]));
    await h.page.focus(pinNode('pin-a'));
    await h.key('Space');
    await chooseTool(h, 'pin-a', 'text');
    await press(h, { x: 330, y: 250 });
    const editor = await h.page.$eval('.annotation-text-editor', (el) => {
      const r = el.getBoundingClientRect();
      return { right: r.right, bottom: r.bottom };
    });
    expect(editor.right > 400 || editor.bottom > 300).toBe(true);
    await h.page.waitForFunction(() => window.__fakeBridge.calls
      .filter((c) => c.cmd === 'pin_host_set_overlay_rects').at(-1)?.args.rects.length >= 2);
    const rects = (await h.calls('pin_host_set_overlay_rects')).at(-1).rects;
    const box = rects.find((r) => r.x >= 330 && r.x < 332);
    expect(box).toBeTruthy();
    expect(box.x + box.width).toBeLessThanOrEqual(400);
    expect(box.y + box.height).toBeLessThanOrEqual(300);
  });

  it('typing into a text annotation: the box keeps the focus, Ctrl+Enter commits, the pin gets the focus back', async () => {
    const h = await open(snapshotOf([pinRecord('pin-a', { x: 100, y: 100, width: 300, height: 200 })]));
    await h.page.focus(pinNode('pin-a'));
    await h.key('Space');
    await chooseTool(h, 'pin-a', 'text');
    await press(h, { x: 150, y: 150 });
    await h.page.keyboard.type('Hello pin');
    expect(await h.page.evaluate(() => [document.activeElement.className, document.activeElement.value]))
      .toEqual(['annotation-text-editor', 'Hello pin']);
    await h.key('Control+Enter');
    expect(await h.events('pin-text-editor-commit')).toEqual([{ id: 'pin-a', hasText: true }]);
    expect((await h.events('shared-pin-annotation-changed')).at(-1))
      .toEqual({ id: 'pin-a', annotationCount: 1, annotationKinds: ['text'], annotationActive: true });
    expect(await h.page.evaluate(() => document.activeElement.dataset.pinId)).toBe('pin-a');
    await h.key('Space');
    expect((await h.events('shared-pin-annotation-toggle')).at(-1)).toEqual({ id: 'pin-a', active: false });
  });
});
