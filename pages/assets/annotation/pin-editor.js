// The annotation editor of one pin in the pin host page. Unlike the
// overlay's editor it commits drafts live (the store always holds the
// latest meaningful state, one undo removes the whole shape), has no Shift
// constraint and no finishing buttons. The pin host makes one per pin and
// calls destroy() when the pin leaves the snapshot.
import { AnnotationHistory } from './history.js';
import { applyRegionEffects } from './effects.js';
import { drawShape, drawShapes } from './draw.js';
import { composePinImage } from './output.js';
import {
  DEFAULT_STYLE, angleDegrees, draftShape, eraserTarget, inTextRotationHandle, isMeaningfulPinShape, rotationFor,
  textCentre, textFontSize, textRotationHandle, topmostTextAt,
} from './drafting.js';
import { AnnotationToolbar } from '../toolbar/toolbar.js';
import { ENGLISH_TOOLBAR } from '../toolbar/strings.js';

export const PIN_ERASER_MARGIN = 8;

// A width of 0 or a non-number becomes 4; an opacity of 0 or a non-number 1.
export function pinWidth(value) {
  const n = Number(value);
  if (!Number.isFinite(n) || n === 0) return 4;
  return Math.min(32, Math.max(1, Math.round(n)));
}
export function pinOpacity(value) {
  const n = Number(value);
  if (!Number.isFinite(n) || n === 0) return 1;
  return Math.min(1, Math.max(0.1, n));
}

export class PinAnnotationEditor {
  constructor(canvas, image, baseText, callbacks = {}, options = {}) {
    this.canvas = canvas;
    this.image = image;
    this.baseText = baseText ?? null;
    this.callbacks = callbacks;
    this.renderBaseImage = options.renderBaseImage ?? true;
    this.strings = options.strings ?? ENGLISH_TOOLBAR;
    // Optional page mappings of the host: mapPoint(clientX, clientY) gives
    // the layer pixel under a client point, layerScale() layer pixels per
    // page pixel. Without them the layer's on-screen box is used, which is
    // right only while the layer is neither rotated nor flipped.
    this.mapPoint = options.mapPoint ?? null;
    this.layerScale = options.layerScale ?? null;
    this.history = new AnnotationHistory();
    this.tool = 'select';
    this.style = { ...DEFAULT_STYLE };
    this.draft = null;
    this.draftCommitted = false;
    this.selectedTextId = null;
    this.rotating = null;
    this.textEditor = null;
    this.textAnchor = null;
    this.shiftHeld = false;
    this.sequence = 0;
    this.active = false;
    this.frame = null;
    this.doc = canvas.ownerDocument;
    this.win = this.doc.defaultView;
    this.toolbar = new AnnotationToolbar({
      onTool: (tool) => {
        this.tool = tool;
        this.draft = null;
        this.debug('pin-annotation-tool', { tool });
        this.scheduleRender();
      },
      onColor: (value) => { this.style.color = value; },
      onWidth: (value) => {
        this.style.width = pinWidth(value);
        this.toolbar.setWidth(this.style.width);
      },
      onOpacity: (value) => { this.style.opacity = pinOpacity(value); },
      onUndo: () => this.#storeChange(() => this.history.undo()),
      onRedo: () => this.#storeChange(() => this.history.redo()),
      onClear: () => this.#storeChange(() => this.history.clear()),
    }, this.strings, options.toolbarId ?? 'annotation-toolbar');
    this.#listen();
  }

  debug(name, detail = null) {
    this.callbacks.debug?.(name, detail);
  }

  #changed() {
    this.callbacks.changed?.();
  }

  #storeChange(fn) {
    fn();
    this.#changed();
    this.render();
  }

  #listen() {
    this.listening = new AbortController();
    const opts = { signal: this.listening.signal };
    const doc = this.doc;
    doc.addEventListener('mousedown', (e) => this.#press(e), opts);
    doc.addEventListener('mousemove', (e) => this.#move(e), opts);
    for (const type of ['mouseup', 'pointerup', 'click']) doc.addEventListener(type, (e) => this.#release(e), opts);
    doc.addEventListener('keydown', (e) => this.#shift(e, true), opts);
    doc.addEventListener('keyup', (e) => this.#shift(e, false), opts);
    doc.addEventListener('contextmenu', (e) => { if (this.active) e.preventDefault(); }, opts);
  }

  #shift(e, down) {
    if (e.key !== 'Shift' || this.shiftHeld === down) return;
    this.shiftHeld = down;
    this.debug('pin-shift', { down });
  }

  // Client point → layer pixels.
  toLayerPoint(e) {
    if (this.mapPoint) return this.mapPoint(e.clientX, e.clientY);
    const box = this.canvas.getBoundingClientRect();
    return {
      x: ((e.clientX - box.left) * this.canvas.width) / Math.max(1, box.width),
      y: ((e.clientY - box.top) * this.canvas.height) / Math.max(1, box.height),
    };
  }

  #nextId() {
    this.sequence += 1;
    return `pin-shape-${this.sequence}`;
  }

  #selectedText(shapes = this.history.shapes) {
    return shapes.find((s) => s.id === this.selectedTextId && s.kind === 'text') ?? null;
  }

  #press(e) {
    if (!this.active || e.button !== 0) return;
    const t = e.target;
    if (t && (this.toolbar.root.contains(t) || (this.textEditor && this.textEditor.contains(t)))) return;
    // The press is the editor's: its default action would move the focus
    // after this handler, away from a text box that the press opens.
    e.preventDefault();
    const p = this.toLayerPoint(e);
    this.debug('pin-annotation-down', { tool: this.tool });
    if (this.tool === 'select') {
      this.#selectPress(p);
    } else if (this.tool === 'text') {
      this.openTextEditor(e, p);
    } else if (this.tool === 'eraser') {
      const target = eraserTarget(this.history.shapes, p, PIN_ERASER_MARGIN);
      if (target) this.#storeChange(() => this.history.remove(target.id));
    } else {
      const kind = this.tool === 'polyline' ? 'pen' : this.tool;
      this.draft = { anchor: p, shape: draftShape(this.#nextId(), kind, p, p, this.style) };
      this.draftCommitted = false;
    }
    this.scheduleRender();
  }

  #selectPress(p) {
    const shapes = this.history.shapes;
    const selected = this.#selectedText(shapes);
    if (selected) {
      const handle = textRotationHandle(selected);
      if (inTextRotationHandle(p, selected)) {
        const center = textCentre(selected);
        this.rotating = {
          original: selected.rotation ?? 0, draft: { ...selected, rect: { ...selected.rect } }, center,
          startAngle: angleDegrees(center, p), committed: false,
        };
        this.debug('pin-text-rotation-start', { point: p, handle });
        return;
      }
      this.debug('pin-text-rotation-miss', { point: p, handle });
    }
    const hit = topmostTextAt(shapes, p);
    this.selectedTextId = hit ? hit.id : null;
    if (hit) this.debug('pin-text-selected', { handle: textRotationHandle(hit) });
  }

  #move(e) {
    if (!this.active) return;
    if (this.rotating) {
      const r = this.rotating;
      r.draft.rotation = rotationFor(r, this.toLayerPoint(e), e.shiftKey || this.shiftHeld);
      if (!r.committed) this.history.replace(r.draft);
      else this.history.replaceTransient(r.draft);
      r.committed = true;
      this.#changed();
      this.scheduleRender();
      return;
    }
    if (!this.draft) return;
    const p = this.toLayerPoint(e);
    const d = this.draft;
    if (d.shape.kind === 'pen' || d.shape.kind === 'marker') d.shape.points.push(p);
    else d.shape = draftShape(d.shape.id, d.shape.kind, d.anchor, p, this.style);
    if (isMeaningfulPinShape(d.shape)) {
      if (!this.draftCommitted) this.history.add(d.shape);
      else this.history.replaceTransient(d.shape);
      this.draftCommitted = true;
      this.#changed();
    }
    this.scheduleRender();
  }

  #release() {
    if (this.rotating) {
      const r = this.rotating;
      this.rotating = null;
      if (!r.committed) this.history.replace(r.draft);
      this.debug('pin-text-rotated', { rotation: r.draft.rotation ?? 0 });
      this.#changed();
      this.render();
      return;
    }
    if (!this.draft) return;
    const { shape } = this.draft;
    this.draft = null;
    if (!this.draftCommitted && isMeaningfulPinShape(shape)) {
      this.history.add(shape);
      this.draftCommitted = true;
    }
    if (this.draftCommitted) {
      this.debug('pin-annotation-commit', { kind: shape.kind, count: this.history.shapes.length });
      this.#changed();
    }
    this.draftCommitted = false;
    this.render();
  }

  openTextEditor(e, p) {
    this.commitTextEditor();
    const box = this.canvas.getBoundingClientRect();
    const area = this.doc.createElement('textarea');
    area.className = 'annotation-text-editor';
    area.placeholder = this.strings.textPlaceholder ?? '';
    area.setAttribute('aria-label', this.strings.textAria ?? '');
    area.spellcheck = false;
    area.style.left = `${e.clientX}px`;
    area.style.top = `${e.clientY}px`;
    area.style.width = `${Math.max(100, box.right - e.clientX - 8)}px`;
    area.style.color = this.style.color;
    area.style.fontSize = `${textFontSize(this.style)}px`;
    area.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter' && (ev.ctrlKey || ev.metaKey)) {
        ev.preventDefault();
        this.commitTextEditor();
      }
    });
    area.addEventListener('blur', () => {
      setTimeout(() => {
        if (this.textEditor === area && area.value.trim() !== '') this.commitTextEditor();
      }, 0);
    });
    this.doc.body.appendChild(area);
    this.focusBeforeText = this.doc.activeElement;
    this.textEditor = area;
    this.textAnchor = p;
    this.debug('pin-text-editor-open');
    area.focus();
  }

  commitTextEditor() {
    const area = this.textEditor;
    if (!area) return;
    this.textEditor = null;
    const value = area.value.trim();
    const { x: sx, y: sy } = this.#layerPerPage();
    const width = Math.max(80, area.clientWidth * sx);
    const height = Math.max(32, area.clientHeight * sy);
    this.#removeTextBox(area);
    this.debug('pin-text-editor-commit', { hasText: value !== '' });
    if (value === '') return;
    this.history.add({
      id: this.#nextId(), kind: 'text', color: this.style.color, width: this.style.width, opacity: this.style.opacity,
      rect: { x: this.textAnchor.x, y: this.textAnchor.y, width, height },
      text: value, fontSize: textFontSize(this.style),
    });
    this.#changed();
    this.render();
  }

  #layerPerPage() {
    if (this.layerScale) return this.layerScale();
    const box = this.canvas.getBoundingClientRect();
    return { x: this.canvas.width / Math.max(1, box.width), y: this.canvas.height / Math.max(1, box.height) };
  }

  // A box that had the focus hands it back to where it was before (the
  // pin), so the pin's keys work again after typing.
  #removeTextBox(area) {
    const hadFocus = this.doc.activeElement === area;
    area.remove();
    const before = this.focusBeforeText;
    this.focusBeforeText = null;
    if (hadFocus && before?.isConnected && typeof before.focus === 'function') before.focus({ preventScroll: true });
  }

  // The card text drawn under the shapes (a replaced picture drops it).
  setBaseText(text) {
    const next = text ?? null;
    if (next === this.baseText) return;
    this.baseText = next;
    this.scheduleRender();
  }

  toggle() {
    return this.setActive(!this.active);
  }

  setActive(on) {
    const wasActive = this.active;
    this.active = !!on;
    if (this.active && !wasActive) {
      // Placed at the layer each time the mode turns on: the pin may have
      // moved since the toolbar was last shown.
      this.toolbar.root.style.left = '';
      this.toolbar.root.style.top = '';
      this.toolbar.show(this.canvas.getBoundingClientRect());
    } else if (!this.active) {
      this.toolbar.hide();
    }
    this.render();
    return this.active;
  }

  isActive() {
    return this.active;
  }

  state() {
    const shapes = this.history.shapes;
    return { annotationCount: shapes.length, annotationKinds: shapes.map((s) => s.kind), annotationActive: this.active };
  }

  output() {
    this.render({ clean: true });
    const url = composePinImage(this.canvas, this.image, this.renderBaseImage);
    this.render();
    return url;
  }

  scheduleRender() {
    if (this.frame !== null) return;
    const run = () => { this.frame = null; this.render(); };
    this.frame = typeof this.win?.requestAnimationFrame === 'function'
      ? { raf: this.win.requestAnimationFrame(run) } : { timer: setTimeout(run, 16) };
  }

  #cancelFrame() {
    if (this.frame?.raf !== undefined) this.win.cancelAnimationFrame(this.frame.raf);
    if (this.frame?.timer !== undefined) clearTimeout(this.frame.timer);
    this.frame = null;
  }

  render({ clean = false } = {}) {
    this.#cancelFrame();
    let ctx = null;
    try { ctx = this.canvas.getContext('2d'); } catch { ctx = null; }
    if (ctx) this.#paint(ctx, clean);
    this.toolbar.update({
      tool: this.tool, color: this.style.color, width: this.style.width, opacity: this.style.opacity,
      canUndo: this.history.canUndo, canRedo: this.history.canRedo, frameOn: false,
    });
  }

  #paint(ctx, clean) {
    const { width, height } = this.canvas;
    ctx.clearRect(0, 0, width, height);
    if (this.renderBaseImage && this.image) {
      try { ctx.drawImage(this.image, 0, 0, width, height); } catch { /* not loaded yet: repainted on load */ }
    }
    if (this.baseText) {
      ctx.save();
      ctx.fillStyle = '#111';
      ctx.font = '24px system-ui, sans-serif';
      ctx.textBaseline = 'top';
      ctx.fillText(this.baseText, 22, 22, Math.max(1, width - 44));
      ctx.restore();
    }
    const shapes = this.history.shapes;
    applyRegionEffects(ctx, shapes);
    drawShapes(ctx, shapes);
    if (clean) return;
    const text = this.rotating?.draft ?? this.#selectedText(shapes);
    if (text) {
      if (this.rotating) drawShape(ctx, text);
      this.#drawHandle(ctx, textRotationHandle(text));
    }
    if (this.draft && !this.draftCommitted) drawShape(ctx, this.draft.shape);
  }

  #drawHandle(ctx, h) {
    ctx.save();
    ctx.beginPath();
    ctx.arc(h.x, h.y, 6, 0, Math.PI * 2);
    ctx.fillStyle = '#4a9eff';
    ctx.fill();
    ctx.strokeStyle = '#fff';
    ctx.lineWidth = 2;
    ctx.stroke();
    ctx.restore();
  }

  // Drops the page listeners, the toolbar, an open text box and a pending
  // paint; the editor does nothing afterwards.
  destroy() {
    this.listening.abort();
    this.#cancelFrame();
    this.textEditor?.remove();
    this.textEditor = null;
    this.draft = null;
    this.rotating = null;
    this.active = false;
    this.toolbar.dispose();
  }
}
