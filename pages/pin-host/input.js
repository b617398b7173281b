// SPDX-License-Identifier: MIT
// Pointer, wheel, key and drop input of the pin host page. Every gesture
// becomes a pin host command; the result arrives as the next snapshot.
import { magnifierKeyAction } from '../assets/toolbar/keyboard.js';
import { cursorForEdge, edgeAt, pageToHost, pinImagePoint, pinLocalPoint } from './geometry.js';
import { firstUriListLine, localPathOfLink } from './drop.js';
import { LoneModifier } from './lone-modifier.js';
import { send } from './bridge.js';

const ROTATE_CW = { kind: 'rotate', delta: 90 };
const ROTATE_CCW = { kind: 'rotate', delta: -90 };
const FLIP_X = { kind: 'flip-x' };
const FLIP_Y = { kind: 'flip-y' };
const NUMBER_KEYS = { 1: ROTATE_CW, 2: ROTATE_CCW, 3: FLIP_X, 4: FLIP_Y };

const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta']);

// A lone modifier is often the first half of a global shortcut that hides
// this window (Shift+F3). A key the page leaves unhandled goes back to the
// toolkit once the page has seen it; when the window is gone by then, the
// toolkit keeps it and swallows the next key meant for the page (the first
// Escape after the pins show again). A claimed modifier never goes back.
function claimModifierKey(e) {
  if (MODIFIER_KEYS.has(e.key)) e.preventDefault();
}

const isEditable = (t) => !!t && (t.tagName === 'TEXTAREA' || t.tagName === 'INPUT' || t.tagName === 'SELECT'
  || t.isContentEditable === true);

// The letter of a key with Ctrl, in either case; on a non-Latin layout the
// physical key names it.
function letterOf(e) {
  const k = typeof e.key === 'string' ? e.key : '';
  if (/^[a-z]$/i.test(k)) return k.toLowerCase();
  return typeof e.code === 'string' && /^Key[A-Z]$/.test(e.code) ? e.code.slice(3).toLowerCase() : k;
}

export const inputMethods = {
  listenPage() {
    const doc = this.doc;
    doc.addEventListener('mousemove', (e) => this.onPageMove(e));
    doc.addEventListener('mouseup', () => { this.drag = null; });
    this.win.addEventListener('keydown', claimModifierKey, true);
    this.loneModifier = new LoneModifier();
    const interrupt = () => this.loneModifier.interrupt();
    this.win.addEventListener('mousedown', interrupt, true);
    this.win.addEventListener('wheel', interrupt, { capture: true, passive: true });
    this.win.addEventListener('blur', interrupt);
    this.win.addEventListener('keydown', (e) => this.onPageKey(e));
    this.win.addEventListener('keyup', (e) => this.onPageKeyUp(e));
  },

  onPageMove(e) {
    if (this.menu.isOpen) return;
    const s = this.scale();
    const at = pageToHost(e.clientX, e.clientY, this.snapshot.hostBounds, s);
    send(this.api.pointerAt(at.x, at.y));
    const drag = this.drag;
    if (!drag) return;
    // Only whole host pixels go out, and the fraction stays with the drag:
    // the back end rounds every step, so fractional steps (any scale but 1)
    // would make the pin run ahead of or lag behind the pointer.
    const tx = Math.round((e.clientX - drag.startX) / Math.max(0.0001, s.sx));
    const ty = Math.round((e.clientY - drag.startY) / Math.max(0.0001, s.sy));
    const dx = tx - drag.sentX;
    const dy = ty - drag.sentY;
    if (dx === 0 && dy === 0) return;
    drag.sentX = tx;
    drag.sentY = ty;
    if (drag.edge) send(this.api.resizeBy(drag.id, drag.edge, dx, dy));
    else send(this.api.moveBy(drag.id, dx, dy, e.shiftKey));
  },

  // Alt and Shift act at their key-up, and only alone (onPageKeyUp).
  onPageKey(e) {
    this.loneModifier.down(e);
    if (isEditable(e.target) || !this.currentView()) return;
    const action = magnifierKeyAction(e, { visible: this.magnifier.on });
    if (action === 'copy-color') {
      e.preventDefault();
      const text = this.magnifier.colorText(this.currentView());
      if (text === null) return;
      send(this.api.copyColor(text));
      this.debugEvent('shared-pin-color-copy', { id: this.currentId, text });
      this.redrawMagnifier();
    }
  },

  onPageKeyUp(e) {
    const lone = this.loneModifier.up(e);
    if (!lone || isEditable(e.target) || !this.currentView()) return;
    if (lone === 'Alt') {
      this.magnifier.toggle();
      this.redrawMagnifier();
    } else if (this.magnifier.on) {
      this.magnifier.toggleFormat();
      this.redrawMagnifier();
    }
  },

  attachPinInput(view) {
    const { node, id } = view;
    node.addEventListener('mousedown', (e) => this.onPinPress(view, e));
    node.addEventListener('mousemove', (e) => this.onPinMove(view, e));
    node.addEventListener('wheel', (e) => this.onPinWheel(view, e), { passive: false });
    node.addEventListener('dblclick', (e) => {
      e.preventDefault();
      send(e.shiftKey ? this.api.toggleThumbnail(id) : this.api.close(id));
    });
    node.addEventListener('auxclick', (e) => {
      if (e.button !== 1) return;
      e.preventDefault();
      send(this.api.transform(id, { kind: 'reset' }));
    });
    node.addEventListener('focus', () => { this.currentId = id; });
    node.addEventListener('contextmenu', (e) => this.onPinContextMenu(view, e));
    node.addEventListener('keydown', (e) => this.onPinKey(view, e));
    node.addEventListener('dragover', (e) => e.preventDefault());
    node.addEventListener('drop', (e) => this.onPinDrop(view, e));
  },

  onPinPress(view, e) {
    if (e.button === 1) {
      e.preventDefault(); // no middle-click scrolling or paste
      return;
    }
    if (e.button !== 0) return;
    if (view.annotations.isActive()) {
      // The press draws (the editor takes it from the document). Focus the
      // pin so its keys (Space, Ctrl+C …) keep working after a toolbar click.
      if (this.doc.activeElement !== view.node) view.node.focus({ preventScroll: true });
      return;
    }
    e.preventDefault();
    view.node.focus({ preventScroll: true });
    this.currentId = view.id;
    this.magnifier.anchor = this.pagePoint(e);
    const box = view.node.getBoundingClientRect();
    this.drag = {
      id: view.id, edge: edgeAt(box, e.clientX, e.clientY), startX: e.clientX, startY: e.clientY, sentX: 0, sentY: 0,
    };
    send(this.api.activate(view.id));
  },

  onPinMove(view, e) {
    if (!this.drag) {
      view.node.style.cursor = view.annotations.isActive()
        ? 'crosshair' : cursorForEdge(edgeAt(view.node.getBoundingClientRect(), e.clientX, e.clientY));
    }
    if (this.currentId !== view.id) return;
    const pin = this.record(view.id);
    if (!pin) return;
    const p = this.pagePoint(e);
    this.magnifier.point = pinImagePoint(pin, this.snapshot.hostBounds, this.scale(), p.x, p.y);
    this.magnifier.anchor = p;
    if (this.magnifier.on) this.redrawMagnifier();
  },

  onPinWheel(view, e) {
    e.preventDefault();
    const direction = this.wheel.step(e, `${view.id}|${e.ctrlKey ? 'opacity' : 'scale'}`);
    if (direction === 0) return;
    if (e.ctrlKey) {
      // A screen without a compositor cannot blend: the step would change
      // nothing the user sees, so it is not taken, and the user is told why.
      if (this.plain) {
        const p = this.pagePoint(e);
        this.hint.show(this.messages().pin.opacityNeedsCompositor, p.x, p.y);
        return;
      }
      send(this.api.transform(view.id, { kind: 'opacity', delta: direction * 0.05 }));
      return;
    }
    const pin = this.record(view.id);
    if (!pin) return;
    const p = this.pagePoint(e);
    const origin = pinLocalPoint(pin, this.snapshot.hostBounds, this.scale(), p.x, p.y);
    send(this.api.transform(view.id, { kind: 'scale', delta: direction * 0.1, origin }));
  },

  onPinContextMenu(view, e) {
    e.preventDefault();
    if (view.annotations.isActive()) return;
    this.currentId = view.id;
    send(this.api.activate(view.id));
    this.menu.open(e.clientX, e.clientY, this.messages().pinMenu, (key) => this.runMenuEntry(view.id, key));
  },

  runMenuEntry(id, key) {
    const view = this.views.get(id);
    const api = this.api;
    const entries = {
      rotateCw: () => api.transform(id, ROTATE_CW),
      rotateCcw: () => api.transform(id, ROTATE_CCW),
      flipX: () => api.transform(id, FLIP_X),
      flipY: () => api.transform(id, FLIP_Y),
      thumbnail: () => api.toggleThumbnail(id),
      replace: () => api.replaceFromClipboard(id),
      copy: () => view && api.exportImage(id, view.annotations.output(), 'quick'),
      save: () => view && api.exportImage(id, view.annotations.output(), 'dialog'),
      close: () => api.close(id),
    };
    send(entries[key]?.());
  },

  // Precedence: Space, Ctrl+C/S, Ctrl+V; with annotation on nothing else;
  // then Escape, then the number keys without modifiers.
  onPinKey(view, e) {
    const { id, annotations } = view;
    const act = (fn) => {
      e.preventDefault();
      send(fn());
    };
    if (e.key === ' ' || e.code === 'Space') {
      if (!e.repeat) act(() => this.setAnnotationMode(id, !annotations.isActive()));
      return;
    }
    const letter = letterOf(e);
    if (e.ctrlKey && (letter === 'c' || letter === 's')) {
      act(() => this.api.exportImage(id, annotations.output(), letter === 'c' ? 'quick' : 'dialog'));
      return;
    }
    if (e.ctrlKey && letter === 'v') {
      act(() => this.api.replaceFromClipboard(id));
      return;
    }
    if (annotations.isActive()) return;
    if (e.key === 'Escape') {
      act(() => (e.shiftKey ? this.api.destroy(id) : this.api.close(id)));
      return;
    }
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const action = NUMBER_KEYS[e.key];
    if (action) act(() => this.api.transform(id, action));
  },

  async onPinDrop(view, e) {
    e.preventDefault();
    const id = view.id;
    const data = e.dataTransfer;
    const file = data?.files?.[0];
    const link = firstUriListLine(data?.getData('text/uri-list'));
    const path = (file ? this.api.pathForFile(file) : '') || localPathOfLink(link);
    let source = 'unsupported';
    let call = null;
    if (path) {
      source = 'path';
      call = () => this.api.replaceFromPath(id, path);
    } else if (link) {
      source = 'url';
      call = () => this.api.replaceFromUrl(id, link);
    }
    let ok = false;
    if (call) {
      try {
        ok = await call();
      } catch {
        ok = false;
      }
    }
    this.debugEvent('pin-drop', { id, source, ok });
  },
};
