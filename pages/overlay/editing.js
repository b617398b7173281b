// The overlay's annotation editor: gestures inside the selection become
// shapes in the annotation store. Points are selection-relative stage pixels.
import {
  appendPoint, constrainEnd, dedupePoints, draftShape, eraserTarget, inTextRotationHandle, isMeaningfulShape,
  normalizeOpacity, normalizeWidth, rotationFor, angleDegrees, textCentre, textFontSize, textRotationHandle,
  topmostTextAt,
} from '../assets/annotation/drafting.js';
import { shapeBounds } from '../assets/annotation/index.js';
import { text } from './strings.js';

export const editingMethods = {
  nextShapeId() {
    this.shapeSequence += 1;
    return `shape-${this.shapeSequence}`;
  },

  toAnnotationPoint(p) {
    const r = this.rect;
    if (!r) return { x: 0, y: 0 };
    return {
      x: Math.min(Math.max(p.x - r.x, 0), r.width),
      y: Math.min(Math.max(p.y - r.y, 0), r.height),
    };
  },

  constrainEnd(tool, anchor, pointer) {
    return constrainEnd(tool, anchor, pointer);
  },

  makeDraftShape(tool, anchor, pointer, shift) {
    const end = shift ? constrainEnd(tool, anchor, pointer) : pointer;
    return draftShape(this.nextShapeId(), tool, anchor, end, this.annotationStyle);
  },

  isMeaningfulShape(shape) {
    return isMeaningfulShape(shape);
  },

  selectedText(shapes = this.annotations.shapes) {
    if (!this.selectedTextId) return null;
    return shapes.find((s) => s.id === this.selectedTextId && s.kind === 'text') ?? null;
  },

  textRotationHandle(t) {
    return textRotationHandle(t);
  },

  inTextRotationHandle(p, t) {
    return inTextRotationHandle(p, t);
  },

  drawTextRotationHandle(ctx, t) {
    const h = textRotationHandle(t);
    const s = this.meanScale;
    ctx.save();
    ctx.beginPath();
    ctx.arc(h.x, h.y, 6 * s, 0, Math.PI * 2);
    ctx.fillStyle = '#4a9eff';
    ctx.fill();
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = Math.max(1, s);
    ctx.stroke();
    ctx.restore();
  },

  // A select-tool press: rotation handle or a text box belong to the editor.
  selectPress(p) {
    const a = this.toAnnotationPoint(p);
    const shapes = this.annotations.shapes;
    const selected = this.selectedText(shapes);
    if (selected && inTextRotationHandle(a, selected)) {
      const center = textCentre(selected);
      this.textRotation = {
        original: selected.rotation ?? 0, draft: { ...selected, rect: { ...selected.rect } }, center,
        startAngle: angleDegrees(center, a), committed: false,
      };
      this.redraw();
      return true;
    }
    const hit = topmostTextAt(shapes, { x: p.x - this.rect.x, y: p.y - this.rect.y });
    if (hit) {
      this.selectedTextId = hit.id;
      this.redraw();
      return true;
    }
    return false;
  },

  annotationPress(p, e) {
    const a = this.toAnnotationPoint(p);
    const tool = this.annotationTool;
    if (tool === 'text') {
      this.beginTextEditor(p);
    } else if (tool === 'polyline') {
      this.polylinePointerMoved = false;
      if (!this.polylineDraft) {
        this.polylineDraft = { ...draftShape(this.nextShapeId(), 'pen', a, a, this.annotationStyle), kind: 'polyline', points: [a] };
      } else {
        this.polylineDraft.points.push(a);
      }
    } else if (tool === 'eraser') {
      this.eraseAt(a);
    } else {
      this.annotationDrag = { tool, anchor: a, shape: this.makeDraftShape(tool, a, a, e.shiftKey) };
    }
    this.redraw();
  },

  // Moves that belong to the editor; answers whether it took the move.
  annotationMove(p, e) {
    if (this.textRotation) {
      const draft = this.textRotation.draft;
      draft.rotation = rotationFor(this.textRotation, this.toAnnotationPoint(p), e.shiftKey);
      if (!this.textRotation.committed) this.annotations.replace(draft);
      else this.annotations.replaceTransient(draft);
      this.textRotation.committed = true;
      this.scheduleRedraw();
      return true;
    }
    if (this.annotationDrag) {
      const a = this.toAnnotationPoint(p);
      const d = this.annotationDrag;
      if (d.tool === 'pen' || d.tool === 'marker') appendPoint(d.shape.points, a);
      else d.shape = this.makeDraftShape(d.tool, d.anchor, a, e.shiftKey);
      this.scheduleRedraw();
      return true;
    }
    if (this.polylineDraft) {
      const a = this.toAnnotationPoint(p);
      const pts = this.polylineDraft.points;
      const last = pts[pts.length - 1];
      if (Math.hypot(a.x - last.x, a.y - last.y) >= 1) {
        if (pts.length === 1) pts.push({ ...a });
        else pts[pts.length - 1] = { ...a };
        this.polylinePointerMoved = true;
      }
      this.scheduleRedraw();
      return true;
    }
    return false;
  },

  annotationRelease(p, e) {
    void e;
    if (this.textRotation) {
      const r = this.textRotation;
      this.textRotation = null;
      if (!r.committed) this.annotations.replace(r.draft);
      this.redraw();
      return true;
    }
    if (this.annotationDrag) {
      const shape = this.annotationDrag.shape;
      this.annotationDrag = null;
      const meaningful = isMeaningfulShape(shape);
      const b = shapeBounds(shape);
      this.debug('annotation-mouseup', { tool: shape.kind, meaningful, w: b.width, h: b.height });
      if (meaningful) this.annotations.add(shape);
      this.redraw();
      return true;
    }
    if (this.polylineDraft) {
      if (this.polylinePointerMoved) this.finishPolyline();
      this.redraw();
      return true;
    }
    return false;
  },

  finishPolyline() {
    const draft = this.polylineDraft;
    this.polylineDraft = null;
    this.polylinePointerMoved = false;
    if (!draft) return;
    const shape = { ...draft, points: dedupePoints(draft.points) };
    if (isMeaningfulShape(shape)) this.annotations.add(shape);
  },

  eraseAt(a) {
    const margin = Math.max(6, 1.5 * this.annotationStyle.width);
    const target = eraserTarget(this.annotations.shapes, a, margin);
    if (target) this.annotations.remove(target.id);
  },

  beginTextEditor(p) {
    this.cancelTextEditor({ silent: true });
    const r = this.rect;
    const a = this.toAnnotationPoint(p);
    const box = this.doc.createElement('textarea');
    box.className = 'annotation-text-editor';
    box.placeholder = text(this.strings, 'toolbar', 'textPlaceholder');
    box.setAttribute('aria-label', text(this.strings, 'toolbar', 'textAria'));
    box.spellcheck = false;
    const style = this.annotationStyle;
    box.style.left = `${(r.x + a.x) / this.kx}px`;
    box.style.top = `${(r.y + a.y) / this.ky}px`;
    box.style.width = `${Math.max(100, (r.width - a.x) / this.kx)}px`;
    box.style.color = style.color;
    box.style.opacity = String(style.opacity);
    box.style.fontSize = `${textFontSize(style) / this.meanScale}px`;
    box.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Escape') {
        e.preventDefault();
        this.applyEscape();
      } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey || e.shiftKey)) {
        e.preventDefault();
        this.commitTextEditor();
      }
    });
    box.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      this.commitTextEditor();
    });
    box.addEventListener('mousedown', (e) => e.stopPropagation());
    this.doc.body.appendChild(box);
    this.textEditor = box;
    this.textEditorAnchor = a;
    this.hideToolbar();
    this.debug('annotation-text-open', { x: a.x, y: a.y });
    box.focus();
  },

  closeTextEditor() {
    this.textEditor?.remove();
    this.textEditor = null;
    this.textEditorAnchor = null;
    if (this.rect) this.showToolbar();
    this.redraw();
  },

  commitTextEditor() {
    const box = this.textEditor;
    if (!box) return;
    const value = box.value.trim();
    if (value !== '') {
      const style = this.annotationStyle;
      const a = this.textEditorAnchor;
      this.annotations.add({
        id: this.nextShapeId(), kind: 'text', color: style.color, width: style.width, opacity: style.opacity,
        rect: { x: a.x, y: a.y, width: Math.max(100, box.clientWidth * this.kx), height: Math.max(24, box.clientHeight * this.ky) },
        text: value, fontSize: textFontSize(style),
      });
      this.debug('annotation-text-commit', { length: value.length });
    }
    this.closeTextEditor();
  },

  cancelTextEditor({ silent = false } = {}) {
    if (!this.textEditor) return;
    if (silent) {
      this.textEditor.remove();
      this.textEditor = null;
      this.textEditorAnchor = null;
      return;
    }
    this.closeTextEditor();
  },

  normalizeWidth(v) {
    return normalizeWidth(v);
  },

  normalizeOpacity(v) {
    return normalizeOpacity(v);
  },

  setAnnotationWidth(value) {
    this.annotationStyle.width = normalizeWidth(value);
    this.toolbar.setWidth(this.annotationStyle.width);
  },

  setAnnotationTool(tool) {
    this.finishPolyline();
    this.annotationTool = tool;
    this.annotationDrag = null;
    this.redraw();
  },
};
