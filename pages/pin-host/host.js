// SPDX-License-Identifier: MIT
// The pin host page's controller: it draws every pin of the last snapshot,
// keeps one view (element, picture, annotation layer, editor) per pin id,
// and owns the page-only state: the drag, the current pin, the magnifier and
// the menu. Pin geometry is never kept here; gestures go out as commands and
// come back as the next snapshot. Input handling is in input.js.
import { PinAnnotationEditor } from '../assets/annotation/pin-editor.js';
import { toolbarStrings } from '../assets/toolbar/strings.js';
import { messagesFor } from '../assets/i18n/index.js';
import { INITIAL_HOST_BOUNDS, hostScale, layerPixelsPerPagePixel, pinLayerPoint, pinStyle } from './geometry.js';
import { PinHint } from './hint.js';
import { PinMagnifier } from './magnifier.js';
import { PinMenu } from './menu.js';
import { OVERLAY_SELECTOR, OverlayReporter, clipRect, shownRect } from './overlays.js';
import { WheelSteps } from './wheel.js';
import { send } from './bridge.js';

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export function initialSnapshot() {
  return { hostBounds: { ...INITIAL_HOST_BOUNDS }, pins: [], language: 'en' };
}

// The snapshot as the page uses it: a pin list (duplicate or id-less records
// dropped), host bounds and a language, whatever arrived. A record takes the
// members it lacks from the same pin in `previous` (the pins shown now): the
// back end sends a pin it sent before with only what changed, so a drag
// carries no picture.
export function normalizeSnapshot(raw, previous = []) {
  const snap = isPlainObject(raw) ? raw : {};
  const before = new Map(previous.map((p) => [p.id, p]));
  const seen = new Set();
  const pins = [];
  for (const pin of Array.isArray(snap.pins) ? snap.pins : []) {
    if (!isPlainObject(pin) || pin.id === undefined || pin.id === null) continue;
    const id = String(pin.id);
    const record = { ...before.get(id), ...pin, id };
    if (!isPlainObject(record.bounds) || seen.has(id)) continue;
    seen.add(id);
    pins.push(record);
  }
  return {
    hostBounds: isPlainObject(snap.hostBounds) ? snap.hostBounds : { ...INITIAL_HOST_BOUNDS },
    pins,
    language: typeof snap.language === 'string' ? snap.language : 'en',
  };
}

// Whether a pushed snapshot holds a record without a picture for a pin
// that `previous` does not have.
export function lacksBase(raw, previous) {
  const known = new Set(previous.map((p) => p.id));
  const pins = isPlainObject(raw) && Array.isArray(raw.pins) ? raw.pins : [];
  return pins.some((p) => isPlainObject(p) && p.id != null && !known.has(String(p.id)) && typeof p.dataUrl !== 'string');
}

// Editor details go out with the pin id first; a detail that is not a plain
// object is carried whole.
export function detailWithId(id, detail) {
  return isPlainObject(detail) ? { id, ...detail } : { id, detail: detail ?? null };
}

export class PinHost {
  constructor({ win, api }) {
    this.win = win;
    this.doc = win.document;
    this.api = api;
    this.root = this.doc.getElementById('root');
    this.snapshot = initialSnapshot();
    this.views = new Map();
    this.shownIds = new Set(); // every pin id this page has shown
    this.drag = null;
    this.currentId = null;
    this.wheel = new WheelSteps();
    this.pushed = false;
    this.overlays = new OverlayReporter(win, () => this.overlayRects(), (rects) => send(api.setOverlayRects(rects)));
    // The menu's rectangle goes out before anything else: the window shows
    // no more of it than its shape holds.
    this.menu = new PinMenu(this.doc, (open) => {
      this.overlays.flush();
      this.debugEvent(open ? 'pin-menu-open' : 'pin-menu-closed', open ? this.menu.layout() : null);
    });
    this.magnifier = new PinMagnifier(this.doc, this.root, () => this.overlays.schedule());
    this.hint = new PinHint(this.doc, () => this.overlays.flush());
    // The screen cannot blend (no compositor): the back end says so, and
    // an opacity step would show nothing.
    this.plain = false;
  }

  setScreen(composited) {
    const plain = composited === false;
    if (plain === this.plain) return;
    this.plain = plain;
    this.debugEvent('pin-screen', { composited: !plain });
  }

  // Start-up after the bridge is installed: listeners, the snapshot handler,
  // ready, then the first snapshot. The back end answers ready with a full
  // push, so the asked-for snapshot only counts while no push has come.
  start() {
    this.listenPage();
    this.overlays.watch(this.doc.body);
    this.api.onSnapshot((snapshot) => this.onPushedSnapshot(snapshot));
    this.api.onOverlaysDropped(() => this.overlays.resend());
    this.api.onScreen?.((composited) => this.setScreen(composited));
    send(this.api.ready());
    this.#fetchSnapshot();
  }

  #fetchSnapshot() {
    Promise.resolve(this.api.getSnapshot()).then((s) => {
      if (!this.pushed) this.applySnapshot(s);
    }, () => {});
  }

  onPushedSnapshot(snapshot) {
    const count = Array.isArray(snapshot?.pins) ? snapshot.pins.length : -1;
    this.debugEvent('snapshot-received', { count });
    // A changes-only record of a pin this page never had (it missed a
    // push): ask for all of them.
    const partial = lacksBase(snapshot, this.snapshot.pins);
    this.applySnapshot(snapshot);
    this.pushed = !partial;
    if (partial) this.#fetchSnapshot();
  }

  // Page-pixel rectangles of what shows outside the pins. A text box shows
  // only over its pin: outside it, its see-through background would show
  // what the window kept from before (or black, without a compositor), and
  // the text is cut at the picture's edge anyway.
  overlayRects() {
    const pinBox = this.#annotatingPinRect();
    const rects = [...this.doc.querySelectorAll(OVERLAY_SELECTOR)]
      .map((el) => (pinBox && el.matches('.annotation-text-editor') ? clipRect(shownRect(el), pinBox) : shownRect(el)))
      .filter(Boolean);
    if (this.magnifier.box) rects.push({ ...this.magnifier.box });
    return rects;
  }

  #annotatingPinRect() {
    for (const view of this.views.values()) {
      if (view.annotations.isActive()) return shownRect(view.node);
    }
    return null;
  }

  debugEvent(name, detail = null) {
    send(this.api.debugEvent(name, detail));
  }

  messages() {
    return messagesFor(this.snapshot.language);
  }

  scale() {
    return hostScale(this.root.clientWidth, this.root.clientHeight, this.snapshot.hostBounds);
  }

  record(id) {
    return this.snapshot.pins.find((p) => p.id === id) ?? null;
  }

  currentView() {
    return this.currentId === null ? null : this.views.get(this.currentId) ?? null;
  }

  // Client point → page point (the root's own coordinates).
  pagePoint(e) {
    const r = this.root.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  }

  applySnapshot(raw) {
    const focusedId = this.#focusedPinId();
    this.snapshot = normalizeSnapshot(raw, this.snapshot.pins);
    this.doc.documentElement.lang = this.snapshot.language;
    const live = new Set(this.snapshot.pins.map((p) => p.id));
    for (const [id, view] of this.views) {
      if (!live.has(id)) this.#dropView(id, view);
    }
    const s = this.scale();
    const nodes = this.snapshot.pins.map((pin, index) => {
      const view = this.views.get(pin.id) ?? this.#createView(pin);
      this.#updateView(view, pin, index, s);
      return view.node;
    });
    nodes.push(this.magnifier.canvas);
    const children = this.root.children;
    const inOrder = children.length === nodes.length && nodes.every((n, i) => children[i] === n);
    if (!inOrder) this.root.replaceChildren(...nodes);
    // A pin the user just asked for takes the keys at once: the topmost of
    // those this page has not shown before, else the one that had them.
    const arrived = this.snapshot.pins.filter((p) => !this.shownIds.has(p.id)).at(-1);
    for (const pin of this.snapshot.pins) this.shownIds.add(pin.id);
    const focusId = arrived ? arrived.id : focusedId;
    const again = focusId === null ? null : this.views.get(focusId);
    if (again && this.doc.activeElement !== again.node) again.node.focus({ preventScroll: true });
    this.publishHostState();
  }

  #focusedPinId() {
    const active = this.doc.activeElement;
    if (!active || !this.root.contains(active)) return null;
    return active.closest('.logical-pin')?.dataset.pinId ?? null;
  }

  #createView(pin) {
    const doc = this.doc;
    const id = pin.id;
    const node = doc.createElement('div');
    node.className = 'logical-pin';
    node.dataset.pinId = id;
    node.tabIndex = 0;
    const image = doc.createElement('img');
    image.draggable = false;
    const canvas = doc.createElement('canvas');
    canvas.className = 'logical-pin-canvas';
    node.append(image, canvas);
    const view = { id, node, image, canvas, dataUrl: null, annotations: null };
    view.annotations = new PinAnnotationEditor(canvas, image, pin.text ?? null, {
      debug: (name, detail) => this.debugEvent(name, detailWithId(id, detail)),
      changed: () => this.debugEvent('shared-pin-annotation-changed', { id, ...view.annotations.state() }),
    }, {
      toolbarId: `annotation-toolbar-${id}`,
      renderBaseImage: false,
      strings: toolbarStrings(this.snapshot.language),
      // The layer is shown through the pin's whole transform, so presses are
      // mapped through it too: drawing on a rotated or flipped pin lands
      // under the pointer.
      mapPoint: (clientX, clientY) => this.#layerPoint(id, clientX, clientY),
      layerScale: () => this.#layerScale(id),
    });
    image.addEventListener('load', () => {
      view.annotations.render();
      if (this.currentId === id && this.magnifier.on) this.redrawMagnifier();
    });
    this.views.set(id, view);
    this.attachPinInput(view);
    return view;
  }

  #layerPoint(id, clientX, clientY) {
    const pin = this.record(id);
    if (!pin) return { x: -1, y: -1 };
    const p = this.pagePoint({ clientX, clientY });
    return pinLayerPoint(pin, this.snapshot.hostBounds, this.scale(), p.x, p.y);
  }

  #layerScale(id) {
    const pin = this.record(id);
    const k = pin ? layerPixelsPerPagePixel(pin, this.snapshot.hostBounds, this.scale()) : 1;
    return { x: k, y: k };
  }

  #updateView(view, pin, index, s) {
    const name = this.messages().pin.aria(index + 1);
    view.node.setAttribute('aria-label', name);
    view.image.alt = name;
    Object.assign(view.node.style, pinStyle(pin, this.snapshot.hostBounds, s));
    view.annotations.setBaseText(pin.text ?? null);
    if (pin.dataUrl === view.dataUrl) return;
    view.dataUrl = pin.dataUrl;
    view.canvas.width = Math.max(0, Math.trunc(Number(pin.width) || 0));
    view.canvas.height = Math.max(0, Math.trunc(Number(pin.height) || 0));
    view.image.src = pin.dataUrl;
    if (this.currentId === view.id) {
      this.magnifier.reset();
      this.publishHostState();
    }
  }

  // A pin that left the snapshot takes its editor along: toolbar, text box
  // and page listeners.
  #dropView(id, view) {
    view.node.remove();
    view.annotations.destroy();
    this.views.delete(id);
    if (this.drag?.id === id) this.drag = null;
    if (this.currentId === id && this.magnifier.on) this.magnifier.redraw(null);
  }

  // At most one pin annotates at a time.
  setAnnotationMode(id, on) {
    for (const [viewId, view] of this.views) {
      const want = on && viewId === id;
      if (view.annotations.isActive() !== want) view.annotations.setActive(want);
    }
    this.debugEvent('shared-pin-annotation-toggle', { id, active: on });
  }

  redrawMagnifier() {
    this.magnifier.redraw(this.currentView());
    this.publishHostState();
  }

  publishHostState() {
    const pins = this.snapshot.pins;
    this.win.__pinHostState = {
      count: pins.length,
      ids: pins.map((p) => p.id),
      clickThroughIds: pins.filter((p) => p.clickThrough).map((p) => p.id),
      magnifier: this.magnifier.on,
      colorFormat: this.magnifier.format,
      lastColorText: this.magnifier.lastText,
      hostWidth: Number(this.snapshot.hostBounds.width) || 0,
    };
  }
}
