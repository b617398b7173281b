// Mouse and keyboard handling of the overlay stage.
import {
  PRESS_SLOP, MIN_REGION, copyRect, cursorForHandle, dragGeometry, emptyRectAt, hitTestSelection, isArrowKey,
  moveRect, nudgeEdge,
} from './geometry.js';
import { detectWindowAt } from './picking.js';
import { send } from './bridge.js';

const DETECTION_MODES = ['window', 'element', 'off'];
const CURSOR_KEYS = { w: [0, -1], a: [-1, 0], s: [0, 1], d: [1, 0] };

const TYPED_INPUTS = new Set(['text', 'number', 'search']);
const isEditableField = (t) => !!t && ((t.tagName === 'INPUT' && TYPED_INPUTS.has(t.type)) || t.tagName === 'TEXTAREA'
  || t.isContentEditable === true);

const letter = (e) => (typeof e.key === 'string' && e.key.length === 1 ? e.key.toLowerCase() : e.key);

export const inputMethods = {
  onMouseDown(e) {
    const p = this.toPhysical(e);
    this.debug('mousedown', { x: e.clientX, y: e.clientY, button: e.button });
    if (e.button !== 0) return;
    this.stagePressed = true;
    // The press must not move the focus: a text box opened by it keeps it.
    // A toolbar field that had it gives it up, so keys are shortcuts again.
    e.preventDefault();
    const focused = this.doc.activeElement;
    if (focused && focused !== this.doc.body && focused !== this.textEditor) focused.blur?.();
    if (this.textEditor) this.commitTextEditor();
    this.debug('annotation-mousedown', { tool: this.annotationTool, hasRect: !!this.rect, x: p.x, y: p.y });
    if (!this.rect && this.detectionMode !== 'off') this.sendClickProbe(p, e.button);
    if (this.rect && this.annotationTool === 'select') {
      if (this.selectPress(p)) return;
    } else if (this.rect) {
      this.annotationPress(p, e);
      return;
    }
    if (!this.rect && this.highlight) {
      this.pendingHighlight = { rect: copyRect(this.highlight), element: this.highlightedElement, anchor: p };
      this.drag = { handle: 'new', anchor: p, base: emptyRectAt(p) };
      this.dragMoved = false;
      this.redraw();
      return;
    }
    const handle = hitTestSelection(this.rect, p, this.tol());
    this.drag = { handle, anchor: p, base: handle === 'new' ? emptyRectAt(p) : copyRect(this.rect) };
    this.dragMoved = false;
    this.redraw();
  },

  onMouseMove(e) {
    this.perf.count('mousemove');
    const p = this.toPhysical(e);
    this.lastMouse = p;
    this.mouseInside = true;
    if (this.annotationMove(p, e)) return;
    if (this.pendingHighlight) {
      const a = this.pendingHighlight.anchor;
      if (Math.hypot(p.x - a.x, p.y - a.y) <= PRESS_SLOP * this.meanScale) {
        this.scheduleRedraw();
        return;
      }
      this.pendingHighlight = null;
      this.highlight = null;
      this.highlightedElement = null;
    }
    if (!this.drag) {
      if (this.rect) {
        this.highlight = null;
        this.highlightedElement = null;
      } else if (this.detectionMode === 'element') {
        this.updateElementHighlight(p);
      } else {
        this.highlight = detectWindowAt(this.fs.windowRects, p, this.detectionMode);
        this.highlightedElement = null;
      }
      // With a drawing tool every press draws, so no resize or move shape.
      const drawing = this.rect && this.annotationTool !== 'select';
      this.canvas.style.cursor = cursorForHandle(drawing ? 'new' : hitTestSelection(this.rect, p, this.tol()));
      this.scheduleRedraw();
      return;
    }
    this.highlight = null;
    this.highlightedElement = null;
    // A new region drawn over a selection drops that selection, and so its
    // drawings (a press without a move keeps both).
    if (!this.dragMoved && this.drag.handle === 'new') this.discardAnnotations();
    this.dragMoved = true;
    if (this.spaceMoving) {
      this.rect = this.clamp({
        ...this.spaceBase, x: this.spaceBase.x + p.x - this.spaceAnchor.x, y: this.spaceBase.y + p.y - this.spaceAnchor.y,
      });
    } else {
      this.rect = this.clamp(dragGeometry(this.drag, p));
    }
    this.scheduleRedraw();
  },

  onMouseUp(e) {
    this.debug('mouseup', { x: e.clientX, y: e.clientY, button: e.button });
    if (e.button !== 0) return;
    this.stagePressed = false;
    if (this.annotationRelease(this.toPhysical(e), e)) return;
    if (this.pendingHighlight) {
      const pick = this.pendingHighlight;
      this.pendingHighlight = null;
      this.drag = null;
      this.rect = this.clamp(pick.rect);
      if (pick.element) {
        this.debug('automation-element-selected', {
          controlType: pick.element.controlType, nameLength: String(pick.element.name ?? '').length,
        });
      }
      this.showToolbar();
      this.redraw();
      return;
    }
    if (!this.drag) return;
    if (this.drag.handle === 'new' && this.rect && this.dragMoved
      && (this.rect.width < MIN_REGION || this.rect.height < MIN_REGION)) {
      this.rect = null;
    }
    this.drag = null;
    this.spaceMoving = false;
    if (this.rect) this.showToolbar();
    else this.hideToolbar();
    this.redraw();
  },

  onMouseLeave() {
    this.mouseInside = false;
    this.cancelScheduledDump();
    this.highlight = null;
    this.highlightedElement = null;
    this.redraw();
  },

  onDoubleClick(e) {
    this.debug('dblclick', { x: e.clientX, y: e.clientY });
    if (e.button === 0 && this.rect) this.copyAndFinish();
  },

  onContextMenu(e) {
    e.preventDefault();
    this.debug('contextmenu', { x: e.clientX, y: e.clientY, button: e.button });
    if (this.textEditor || this.annotationDrag) {
      if (this.textEditor) this.commitTextEditor();
      this.annotationDrag = null;
      this.redraw();
      return;
    }
    if (this.polylineDraft) {
      this.finishPolyline();
      this.redraw();
      return;
    }
    if (this.rect) {
      this.clearSelection();
      return;
    }
    this.cancelScheduledDump();
    send(this.api.finishCancel());
  },

  onWheel(e) {
    if (!this.rect || this.textEditor || this.annotationTool === 'select') return;
    e.preventDefault();
    this.setAnnotationWidth(this.annotationStyle.width + (e.deltaY < 0 ? 1 : -1));
    this.redraw();
  },

  // A dropped selection takes its drawings with it: none of them may come
  // back on a later selection, in its copy, or by undo.
  clearSelection() {
    this.rect = null;
    this.discardAnnotations();
    this.hideToolbar();
    this.redraw();
  },

  discardAnnotations() {
    this.annotations.clear();
    this.selectedTextId = null;
    this.textRotation = null;
  },

  applyEscape() {
    if (this.textEditor) {
      this.escapeAction = 'close-text-editor';
      this.cancelTextEditor();
    } else if (this.annotationDrag) {
      this.escapeAction = 'discard-annotation-drag';
      this.annotationDrag = null;
      this.redraw();
    } else if (this.polylineDraft) {
      this.escapeAction = 'discard-polyline-draft';
      this.polylineDraft = null;
      this.polylinePointerMoved = false;
      this.redraw();
    } else if (this.rect) {
      this.escapeAction = 'clear-selection';
      this.clearSelection();
    } else {
      this.escapeAction = 'cancel-session';
      this.cancelScheduledDump();
      send(this.api.finishCancel());
    }
  },

  onKeyDown(e) {
    const key = letter(e);
    const ctrl = e.ctrlKey || e.metaKey;
    this.debug('keydown', { key: e.key, code: e.code, ctrl });
    // Typing into a toolbar field (the width) is not a shortcut: Enter there
    // confirms the field instead of copying the selection.
    if (!this.textEditor && isEditableField(e.target)) {
      if (e.key === 'Escape') e.target.blur();
      return;
    }
    if (this.textEditor) {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        this.applyEscape();
      } else if (e.key === 'Enter' && (ctrl || e.shiftKey)) {
        e.preventDefault();
        e.stopPropagation();
        this.commitTextEditor();
      }
      return;
    }
    if (e.key === 'Escape') {
      e.preventDefault();
      this.applyEscape();
    } else if (key === 's' && ctrl) {
      e.preventDefault();
      if (this.rect) this.saveAndFinish(e.shiftKey ? 'quick' : 'dialog');
    } else if (key === 'p' && ctrl) {
      e.preventDefault();
      if (this.rect) this.printSelection();
    } else if (e.key === 'Enter' || (key === 'c' && ctrl)) {
      // The engine's own copy would follow and put the page's text selection
      // on the clipboard, over the picture, whenever it landed last.
      e.preventDefault();
      if (this.rect) this.copyAndFinish();
    } else if (e.key === '`' || e.key === '!' || (e.key === '1' && e.shiftKey)) {
      e.preventDefault();
      if (!e.repeat) {
        this.pointerVisible = !this.pointerVisible;
        this.redraw();
      }
    } else if ((e.key === ',' || e.key === '.') && !ctrl && !e.altKey && !e.shiftKey) {
      e.preventDefault();
      this.changeHistory(e.key === ',' ? -1 : 1);
    } else if (key === 'z' && ctrl) {
      e.preventDefault();
      if (e.shiftKey) this.annotations.clear();
      else this.annotations.undo();
      this.redraw();
    } else if (key === 'y' && ctrl) {
      e.preventDefault();
      this.annotations.redo();
      this.redraw();
    } else if (e.key === '[' || e.key === ']') {
      if (this.rect) {
        e.preventDefault();
        this.setAnnotationWidth(this.annotationStyle.width + (e.key === '[' ? -1 : 1));
        this.redraw();
      }
    } else if (e.key === 'Alt') {
      e.preventDefault();
      if (!e.repeat) {
        this.magnifierSticky = !this.magnifierSticky;
        this.redraw();
      }
    } else if (e.key === 'Shift') {
      if (!e.repeat && this.magnifierVisible) {
        this.colorFormat = this.colorFormat === 'hex' ? 'rgb' : 'hex';
        this.redraw();
      }
    } else if (e.key === 'Tab') {
      e.preventDefault();
      if (!e.repeat) this.stepDetectionMode(e.shiftKey ? -1 : 1);
    } else if (e.key === ' ') {
      e.preventDefault();
      if (!e.repeat && this.drag && !this.spaceMoving) this.startSpaceMove();
    } else if (key === 'a' && ctrl) {
      e.preventDefault();
      this.rect = { x: 0, y: 0, width: this.W, height: this.H };
      this.showToolbar();
      this.redraw();
    } else if (key === 'r' && !ctrl && !e.shiftKey) {
      if (this.fs.lastRegion) {
        this.rect = this.clamp(this.fs.lastRegion);
        this.showToolbar();
        this.redraw();
      }
    } else if (key === 'c' && !ctrl) {
      if (this.magnifierVisible) this.copyColorAtPointer();
    } else if (isArrowKey(e.key)) {
      e.preventDefault();
      if (this.rect) {
        if (ctrl) this.rect = nudgeEdge(this.rect, e.key, true, this.W, this.H);
        else if (e.shiftKey) this.rect = nudgeEdge(this.rect, e.key, false, this.W, this.H);
        else this.rect = moveRect(this.rect, e.key, this.W, this.H);
        this.redraw();
      }
    } else if (Object.hasOwn(CURSOR_KEYS, key) && !ctrl && !e.altKey) {
      e.preventDefault();
      const [dx, dy] = CURSOR_KEYS[key];
      send(this.api.moveCursor(dx, dy));
    }
  },

  onKeyUp(e) {
    if (e.key !== ' ' || !this.spaceMoving) return;
    this.spaceMoving = false;
    if (this.drag) {
      this.drag.base = copyRect(this.rect) ?? this.drag.base;
      this.drag.anchor = { ...this.lastMouse };
    }
    this.redraw();
  },

  startSpaceMove() {
    this.spaceMoving = true;
    this.spaceBase = copyRect(this.rect) ?? copyRect(this.drag.base);
    this.spaceAnchor = { ...this.lastMouse };
  },

  stepDetectionMode(delta) {
    const i = DETECTION_MODES.indexOf(this.detectionMode);
    this.detectionMode = DETECTION_MODES[(i + delta + DETECTION_MODES.length) % DETECTION_MODES.length];
    this.debug('detection-mode-changed', { mode: this.detectionMode });
    this.highlight = null;
    this.highlightedElement = null;
    if (!this.rect && this.mouseInside) {
      if (this.detectionMode === 'element') this.updateElementHighlight(this.lastMouse);
      else this.highlight = detectWindowAt(this.fs.windowRects, this.lastMouse, this.detectionMode);
    }
    this.redraw();
  },

  copyColorAtPointer() {
    const text = this.colorTextAt(this.lastMouse);
    if (text === null) return;
    this.lastColorText = text;
    send(this.api.copyColor(text));
    this.redraw();
  },
};
