// Finishing actions, history browsing and the toolbar's callbacks.
import {
  buildPixelProbe, canvasPixelReader, capturedPointerBounds, composeAnnotatedImage, pointInSelection,
} from '../assets/annotation/index.js';
import { DEFAULT_FRAME_ID, composeFramedImage, findFrame, loadFrameImage } from '../assets/frames/index.js';
import { normalizeOpacity } from '../assets/annotation/drafting.js';
import { wholePixelRect } from './geometry.js';
import { errorText } from './bridge.js';
import { qrToastText, showToast } from './toast.js';
import { text } from './strings.js';

export function loadImage(src, failure) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error(failure));
    img.src = src;
  });
}

export const actionMethods = {
  toolbarCallbacks() {
    const withEditorCommitted = (fn) => () => {
      this.commitTextEditor();
      fn();
    };
    const callbacks = {
      onTool: (tool) => this.setAnnotationTool(tool),
      onColor: (value) => { this.annotationStyle.color = value; },
      onWidth: (value) => { this.setAnnotationWidth(value); this.redraw(); },
      onOpacity: (value) => { this.annotationStyle.opacity = normalizeOpacity(value); },
      onUndo: withEditorCommitted(() => { this.annotations.undo(); this.redraw(); }),
      onRedo: withEditorCommitted(() => { this.annotations.redo(); this.redraw(); }),
      onClear: withEditorCommitted(() => { this.annotations.clear(); this.redraw(); }),
      onCopy: withEditorCommitted(() => this.copyAndFinish()),
      onSave: withEditorCommitted(() => { if (this.rect) this.saveAndFinish('dialog'); }),
      onPrint: withEditorCommitted(() => { if (this.rect) this.printSelection(); }),
      onScrollCapture: withEditorCommitted(() => { if (this.rect) this.startScrollCapture(); }),
      onScanQrcode: withEditorCommitted(() => { if (this.rect) this.scanQrcode(); }),
      onToggleFrame: () => { this.frameOn = !this.frameOn; this.redraw(); },
    };
    if (this.fs.ocrEnabled) {
      callbacks.onOcrText = withEditorCommitted(() => { if (this.rect) this.ocrText(); });
    }
    return callbacks;
  },

  // The shown image at the live image's pixel size: a history image of
  // another size is read from srcCanvas, where it was stretched to it.
  outputSource() {
    return this.img === this.liveImage ? this.img : this.srcCanvas;
  },

  wholeRect() {
    return wholePixelRect(this.rect, this.W, this.H);
  },

  // The output at whole pixels: the rectangle the back end receives, so the
  // PNG's size always equals that rectangle's.
  renderOutput() {
    const selection = this.wholeRect();
    if (selection.width < 1 || selection.height < 1) return null;
    const cursor = this.fs.cursor;
    return composeAnnotatedImage({
      image: this.outputSource(),
      imageScale: { x: this.sx, y: this.sy },
      selection,
      shapes: this.annotations.shapes,
      pointer: this.pointerVisible && cursor ? { x: cursor.x, y: cursor.y, kx: this.kx, ky: this.ky } : null,
      like: this.canvas,
    });
  },

  async maybeFrame(canvas) {
    if (!this.frameOn) return canvas;
    const frame = findFrame(this.frameId) ?? findFrame(DEFAULT_FRAME_ID);
    if (!frame) return canvas;
    try {
      const image = await loadFrameImage(frame);
      return composeFramedImage(canvas, frame, image, this.language);
    } catch (e) {
      this.debug('frame-compose-failed', { frame: frame.id, message: errorText(e) });
      return canvas;
    }
  },

  async encodeOutput() {
    const output = this.renderOutput();
    if (!output) return null;
    const framed = await this.maybeFrame(output);
    return { output, dataUrl: framed.toDataURL('image/png') };
  },

  probeFor(output, rect) {
    const shapes = this.annotations.shapes;
    if (shapes.length === 0) return null;
    try {
      return buildPixelProbe({
        shapes, width: rect.width, height: rect.height, corner: rect,
        readSource: (x, y) => this.readPixel(x, y), readOutput: canvasPixelReader(output),
      });
    } catch {
      return null;
    }
  },

  // Nothing but the captured pointer is drawn over the live frozen image at
  // its own pixel size: the back end holds those pixels and cuts the copy
  // itself, far faster than this page encodes a PNG of it.
  copiesFrozenPixels() {
    return this.img === this.liveImage && this.sx === 1 && this.sy === 1 && !this.frameOn
      && this.annotations.shapes.length === 0;
  },

  // The captured pointer where it lies in the selection, as the copy would
  // show it: {x, y} in the selection and a PNG data URL, or null.
  pointerPatch(rect) {
    const cursor = this.fs.cursor;
    if (!this.pointerVisible || !cursor || !pointInSelection(cursor, rect)) return null;
    const b = capturedPointerBounds(cursor.x, cursor.y, this.kx, this.ky);
    const left = Math.max(rect.x, Math.floor(b.x));
    const top = Math.max(rect.y, Math.floor(b.y));
    const box = {
      x: left, y: top,
      width: Math.min(rect.x + rect.width, Math.ceil(b.x + b.width)) - left,
      height: Math.min(rect.y + rect.height, Math.ceil(b.y + b.height)) - top,
    };
    const canvas = composeAnnotatedImage({
      image: this.img, selection: box, shapes: [],
      pointer: { x: cursor.x, y: cursor.y, kx: this.kx, ky: this.ky }, like: this.canvas,
    });
    if (!canvas) return null;
    return { x: box.x - rect.x, y: box.y - rect.y, pngDataUrl: canvas.toDataURL('image/png') };
  },

  async copyAndFinish() {
    if (!this.rect || this.copySent) return;
    const rect = this.wholeRect();
    if (this.copiesFrozenPixels()) {
      if (rect.width < 1 || rect.height < 1) return;
      this.cancelScheduledDump();
      this.sendCopy(() => this.api.finishCopyFrozen(rect, this.displayId, this.pointerPatch(rect)));
      return;
    }
    const output = this.renderOutput();
    if (!output) return;
    this.cancelScheduledDump();
    await this.sendCopy(async () => {
      const framed = await this.maybeFrame(output);
      const dataUrl = framed.toDataURL('image/png');
      return this.api.finishCopy(dataUrl, rect, this.displayId, this.probeFor(output, rect));
    });
  },

  // One copy at a time: the first ends the session, so a second Ctrl+C (or
  // Enter, then Ctrl+C) has nothing left to copy. A copy that failed may be
  // tried again.
  sendCopy(request) {
    this.copySent = true;
    return Promise.resolve().then(request).catch(() => { this.copySent = false; });
  },

  async saveAndFinish(mode) {
    if (!this.rect) return;
    const rect = this.wholeRect();
    const encoded = await this.encodeOutput();
    if (!encoded) return;
    try {
      const answer = await this.api.saveImage({ pngDataUrl: encoded.dataUrl, rect, displayId: this.displayId, mode });
      // A write that failed comes with the reason in the user's language; the
      // snip stays open for another save or a copy.
      const told = typeof answer?.message === 'string' ? answer.message : null;
      this.debug('save-result', { mode, saved: !!answer?.saved, format: answer?.format ?? null, ...(told ? { message: told } : {}) });
      if (told) this.showToast(told);
    } catch (e) {
      this.debug('save-error', { mode, message: errorText(e) });
    }
  },

  async printSelection() {
    if (!this.rect) return;
    const encoded = await this.encodeOutput();
    if (!encoded) return;
    try {
      const answer = await this.api.printImage(encoded.dataUrl);
      this.debug('print-result', { printed: !!answer?.printed, error: answer?.error ?? null });
    } catch (e) {
      this.debug('print-error', { message: errorText(e) });
    }
  },

  async startScrollCapture() {
    if (!this.rect) return;
    this.debug('scroll-start-requested', { rect: { ...this.rect } });
    this.hideToolbar();
    try {
      const answer = await this.api.scrollStart({ rect: this.wholeRect(), displayId: this.displayId });
      const started = !!answer?.started;
      this.debug('scroll-start-result', { started });
      // The capture ends the snip: this page is not shown again, and its
      // full-screen buffers would sit idle through a capture that can run
      // for minutes.
      if (started) this.releaseBuffers();
      else this.showToolbar();
    } catch (e) {
      this.debug('scroll-start-error', { message: errorText(e) });
      this.showToolbar();
    }
  },

  cropSelectionPng() {
    const r = this.rect;
    if (!r) return null;
    const canvas = this.doc.createElement('canvas');
    canvas.width = Math.max(1, Math.round(r.width));
    canvas.height = Math.max(1, Math.round(r.height));
    const ctx = canvas.getContext('2d');
    if (!ctx) return null;
    ctx.drawImage(this.outputSource(), r.x / this.sx, r.y / this.sy, r.width / this.sx, r.height / this.sy, 0, 0, canvas.width, canvas.height);
    return canvas.toDataURL('image/png');
  },

  async scanQrcode() {
    const crop = this.cropSelectionPng();
    if (!crop) return;
    const notFound = text(this.strings, 'toolbar', 'qrNotFound');
    try {
      const answer = await this.api.scanQrcode(crop);
      if (answer?.found) this.showToast(qrToastText(text(this.strings, 'toolbar', 'qrFound'), answer.text));
      else this.showToast(notFound);
    } catch (e) {
      this.debug('qr-scan-error', { message: errorText(e) });
      this.showToast(notFound);
    }
  },

  // While the recognition dialog is open it holds the page's top layer: a
  // toast in the body would sit under its backdrop, so it goes inside.
  showToast(message) {
    return showToast(message, this.doc, this.ocrResultDialog ?? this.doc.body);
  },

  async changeHistory(delta) {
    const count = Math.floor(Math.max(0, this.fs.historyCount ?? 0));
    const target = Math.min(Math.max(this.historyIndex + delta, 0), count);
    if (target === this.historyIndex) return 'unchanged';
    let image;
    try {
      let url = this.fs.pngDataUrl;
      if (target !== count) url = await this.api.getHistoryImage(this.displayId, target);
      if (!url) throw new Error('history image missing');
      image = await loadImage(url, 'history image failed to load');
    } catch {
      this.debug('history-load-failed', { index: target, count });
      return 'failed';
    }
    this.img = target === count ? this.liveImage : image;
    this.historyIndex = target;
    this.rect = null;
    this.pendingHighlight = null;
    this.hideToolbar();
    this.discardAnnotations();
    this.refreshSourceData();
    this.debug('history-changed', { index: target, count, historical: target < count });
    this.redraw();
    return 'switched';
  },
};
