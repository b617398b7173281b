// Start-up of the overlay page: fetch the frozen screen, paint it, report
// ready. Any failure cancels the session; the page never closes itself.
import { HEARTBEAT_MS, OverlayController } from './controller.js';
import { inputMethods } from './input.js';
import { dumpMethods } from './dump.js';
import { editingMethods } from './editing.js';
import { actionMethods } from './actions.js';
import { loadFrozenPicture, opaqueContext, preparePicture, prepareViewCanvas } from './frozen-picture.js';
import { ocrMethods } from './ocr.js';
import { errorText, send } from './bridge.js';
import { messagesFor } from './strings.js';

Object.assign(OverlayController.prototype, inputMethods, dumpMethods, editingMethods, actionMethods, ocrMethods);

export function renderKeyHints(panel, language) {
  const hints = messagesFor(language).hints;
  const doc = panel.ownerDocument;
  const title = doc.createElement('div');
  title.className = 'hint-title';
  title.textContent = hints.title;
  const rows = hints.rows.map(({ keys, action }) => {
    const row = doc.createElement('div');
    row.className = 'hint-row';
    const caps = doc.createElement('span');
    for (const part of keys.split(' ')) {
      const kbd = doc.createElement('kbd');
      kbd.textContent = part;
      caps.append(kbd, doc.createTextNode(' '));
    }
    const label = doc.createElement('span');
    label.className = 'hint-action';
    label.textContent = action;
    row.append(caps, label);
    return row;
  });
  panel.replaceChildren(title, ...rows);
  panel.hidden = false;
}

// The page beats from its first moment: fetching, decoding and painting a 4K
// frozen screen on a busy machine can take most of the watchdog's limit, and
// a page still starting is alive. The controller beats on its own once it
// runs; the returned function stops this one.
export function beatWhileStarting(api, win = window) {
  send(api.heartbeat());
  const timer = win.setInterval(() => send(api.heartbeat()), HEARTBEAT_MS);
  return () => win.clearInterval(timer);
}

// The window's cut-outs when it shows them already (its backdrop is in
// place when the frozen screen is), else null; a window without them, or
// one that does not answer, is not waited for.
export function windowCutoutNow(win = window) {
  const cutouts = win.__TARVIO_CUTOUT__;
  if (!cutouts) return Promise.resolve(null);
  return cutouts.ready().then((ok) => (ok ? cutouts : null), () => null);
}

export async function bootOverlay(api, win = window) {
  const doc = win.document;
  const displayId = Number(new URLSearchParams(win.location.search).get('displayId'));
  const t0 = performance.now();
  const stopStartingBeat = beatWhileStarting(api, win);
  try {
    const frozen = api.getFrozenScreen(displayId);
    const canvas = doc.getElementById('stage');
    // A window that offers cut-outs shows the stage outside the page's boxes,
    // and the page paints the boxes in tiles of their own: the stage is sized
    // only once it is needed whole.
    const ctx = win.__TARVIO_CUTOUT__ ? opaqueContext(canvas) : prepareViewCanvas(canvas, win);
    const prepared = preparePicture(win);
    const fs = await frozen;
    const t1 = performance.now();
    if (!fs) {
      console.warn('[overlay] no frozen screen for display', displayId);
      send(api.finishCancel());
      return null;
    }
    const cutout = windowCutoutNow(win);
    const { image, source } = await loadFrozenPicture(fs, prepared, win);
    const windowCutout = await cutout;
    const t2 = performance.now();
    win.__e2eFs = { width: fs.physical.width, height: fs.physical.height };
    const controller = new OverlayController({ canvas, ctx, image, fs, api, win, windowCutout });
    stopStartingBeat();
    // Shown before the first frame is painted, which keeps it out of the
    // window's cut-out: the panel comes with that frame.
    renderKeyHints(doc.getElementById('key-hints'), fs.language);
    controller.start();
    controller.askAboutPointerWindow();
    win.addEventListener('pagehide', () => controller.releaseBuffers());
    // firstFrame: whether that frame went into tiles beside the window's
    // cut-out or into the whole stage.
    send(api.overlayReady(displayId, {
      fetchMs: Math.round(t1 - t0), decodeMs: Math.round(t2 - t1), paintMs: Math.round(performance.now() - t2),
      source, firstFrame: controller.tiles ? 'tiles' : 'stage',
    }));
    return controller;
  } catch (e) {
    console.error('[overlay] boot failed:', errorText(e));
    send(api.finishCancel());
    return null;
  } finally {
    stopStartingBeat();
  }
}
