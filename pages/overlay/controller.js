// The overlay's controller: state, the stage paint and the test state. Its
// input handling, annotation editing, picking, history and finishing
// actions live in the neighbouring files and are mixed into the prototype.
import {
  AnnotationHistory, AnnotationToolbar, MAGNIFIER_BOX, Magnifier, applyRegionEffects, capturedPointerBounds, colorText,
  drawCapturedPointer, drawShape, drawShapes, formatColor, placeMagnifier, positionText,
} from '../assets/toolbar/index.js';
import { panelWidth } from '../assets/toolbar/magnifier.js';
import { DEFAULT_FRAME_ID, findFrame } from '../assets/frames/index.js';
import { DEFAULT_STYLE } from '../assets/annotation/drafting.js';
import { HANDLE_TOLERANCE, clampRect, copyRect } from './geometry.js';
import { PerfSampler, makeCoalescedRedraw } from './perf.js';
import { changedRegions, intersect, mergeRegions, paintableInParts } from './stage-regions.js';
import { cutoutFor, cutoutMessage, keepOutParts, panelBoxes, regionsInsideKeepOut } from './cutout.js';
import { STAGE_TILE_CLASS, StageTiles } from './stage-tiles.js';
import { errorText, send } from './bridge.js';
import { messagesFor } from './strings.js';
import { InPageColorPicker } from './color-picker.js';

export const DIM = 'rgba(0, 0, 0, 0.5)';
export const SELECTION_BORDER = '#4a9eff';
export const HIGHLIGHT_BORDER = '#00d0ff';
export const HEARTBEAT_MS = 1000;
// A frame paints its changes in at most this many boxes (see mergeRegions).
const MAX_REGIONS = 4;

// Fills the outer rectangle less the inner one (a frame, or the dim around a
// hole) inside a region: one even-odd path, so that no seam shows where parts
// would meet, and no larger than the region, which is all the canvas then
// reports as drawn.
function fillRing(ctx, style, outer, inner, region) {
  const o = intersect(outer, region);
  if (!o) return;
  ctx.beginPath();
  ctx.rect(o.x, o.y, o.width, o.height);
  const i = intersect(inner, o);
  if (i) ctx.rect(i.x, i.y, i.width, i.height);
  ctx.fillStyle = style;
  ctx.fill('evenodd');
}

const inset = (r, w) => ({ x: r.x + w, y: r.y + w, width: r.width - 2 * w, height: r.height - 2 * w });

const badgeUnchanged = (a, b) => a.key === b.key && a.x === b.x && a.y === b.y && a.width === b.width;

// Two boxes whose joint box is mostly empty.
function spreadApart(a, b) {
  const width = Math.max(a.x + a.width, b.x + b.width) - Math.min(a.x, b.x);
  const height = Math.max(a.y + a.height, b.y + b.height) - Math.min(a.y, b.y);
  return width * height > 4 * (a.width * a.height + b.width * b.height);
}

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// The picture's own 2D context when it is a canvas (the shared pixels put
// into one), else null (an image element: a PNG, a history entry).
const canvasContext = (image) => (typeof image?.getContext === 'function' ? image.getContext('2d') : null);

export class OverlayController {
  // windowCutout: the window's cut-outs when it said at start-up that it
  // shows them; the first frame then paints only the page's own boxes.
  constructor({ canvas, ctx, image, fs, api, win = window, windowCutout = null }) {
    this.canvas = canvas;
    this.ctx = ctx;
    this.img = image;
    this.liveImage = image;
    this.fs = fs;
    this.api = api;
    this.win = win;
    this.doc = win.document;
    this.displayId = fs.displayId;
    this.W = fs.physical.width;
    this.H = fs.physical.height;

    this.kx = this.W / Math.max(1, win.innerWidth);
    this.ky = this.H / Math.max(1, win.innerHeight);
    this.meanScale = (this.kx + this.ky) / 2;
    this.sx = this.W / (image.naturalWidth || this.W);
    this.sy = this.H / (image.naturalHeight || this.H);

    this.rect = null;
    this.drag = null;
    this.pendingHighlight = null;
    this.highlight = null;
    this.highlightedElement = null;
    this.detectionMode = 'element';
    this.lastMouse = { x: -1, y: -1 };
    this.stagePressed = false;
    this.mouseInside = false;
    this.spaceMoving = false;
    this.spaceBase = null;
    this.spaceAnchor = { x: 0, y: 0 };
    this.magnifierSticky = false;
    this.colorFormat = 'hex';
    this.lastColorText = '';
    this.pointerVisible = true;
    this.historyIndex = Math.floor(Math.max(0, fs.historyCount ?? 0));
    this.automationTreeByWindow = new Map();
    this.automationDumpFailed = new Set();
    this.automationDumpInFlight = false;
    this.automationDumpInFlightKey = null;
    this.waitingDump = null;
    this.hoverTimed = new Set();
    this.hoverWait = null;
    this.pendingDumpKey = null;
    this.pendingDumpPoint = null;
    this.dumpDebounce = null;

    // Annotation editor.
    this.annotations = new AnnotationHistory();
    this.annotationTool = 'select';
    this.annotationStyle = { ...DEFAULT_STYLE };
    this.annotationDrag = null;
    this.selectedTextId = null;
    this.textRotation = null;
    this.polylineDraft = null;
    this.polylinePointerMoved = false;
    this.textEditor = null;
    this.textEditorAnchor = null;
    this.shapeSequence = 0;

    // Text recognition.
    this.ocrBusy = false;
    this.ocrStatusToast = null;
    this.ocrExportFormat = 'csv';
    this.ocrResultDialog = null;

    // The window's cut-out of its backdrop (cutout.js), once it said it can.
    this.windowCutout = windowCutout;
    this.sentCutout = 'null';

    this.perf = new PerfSampler();
    this.magnifier = new Magnifier();
    this.scheduleRedraw = makeCoalescedRedraw(() => this.redraw(), this.perf, win);

    // While the window shows cut-outs from the start, the stage is painted
    // in tiles over the keep-out boxes and the view-sized canvas holds no
    // pixels (it still takes the pointer); the first frame that needs the
    // whole stage sizes it (leaveTiles).
    this.tiles = windowCutout ? new StageTiles(this.doc, canvas, this.kx, this.ky) : null;
    if (this.tiles) {
      canvas.width = 0;
      canvas.height = 0;
      // Not painted at all, yet hit: the engine skips an invisible element's
      // paint, and the pointer still lands on it.
      canvas.style.opacity = '0';
    } else {
      // A size set again, even the same, drops the buffer boot wrote to.
      if (canvas.width !== this.W) canvas.width = this.W;
      if (canvas.height !== this.H) canvas.height = this.H;
    }
    canvas.style.width = '100vw';
    canvas.style.height = '100vh';

    this.srcCanvas = this.doc.createElement('canvas');
    this.srcCanvas.width = image.naturalWidth || this.W;
    this.srcCanvas.height = image.naturalHeight || this.H;
    this.srcCtx = this.srcCanvas.getContext('2d', { willReadFrequently: true });
    // A live picture in a canvas is read where it is, a pixel at a time; any
    // other picture is read back whole, after the first frame is on the
    // screen (start): at 4K that costs a fifth of a second and two more
    // full-screen buffers.
    this.liveCtx = canvasContext(image);
    this.srcData = null;
    this.srcFilled = false;

    this.strings = messagesFor(fs.language);
    this.language = fs.language || 'en';
    this.frameOn = !!fs.frameShot;
    this.frameId = findFrame(fs.frameShotFrame)?.id ?? DEFAULT_FRAME_ID;
    this.toolbar = new AnnotationToolbar(this.toolbarCallbacks(), this.strings.toolbar);
    this.colorPicker = new InPageColorPicker(this.toolbar.colorInput, this.doc);
  }

  // The page is going away: give the full-screen buffers back now. A closed
  // page's canvases otherwise live until the engine's collector runs, which
  // can be many seconds after the snip has ended. Its pictures are canvases
  // (the stage, the source, shared pixels) or images (a PNG, a history entry).
  releaseBuffers() {
    this.srcData = null;
    this.tiles?.remove();
    for (const picture of [this.canvas, this.srcCanvas, this.img, this.liveImage]) {
      if (!picture) continue;
      if ('src' in picture) {
        picture.src = '';
      } else {
        picture.width = 0;
        picture.height = 0;
      }
    }
  }

  debug(name, detail = null) {
    if (this.api) send(this.api.debugEvent(name, detail));
  }

  tol() {
    return HANDLE_TOLERANCE * this.meanScale;
  }

  toPhysical(e) {
    return { x: e.clientX * this.kx, y: e.clientY * this.ky };
  }

  clamp(r) {
    return clampRect(r, this.W, this.H);
  }

  refreshSourceData() {
    if (this.readsLivePicture()) {
      // srcCanvas may hold a history image still: the live one is read itself.
      this.srcData = null;
      this.srcFilled = false;
      return;
    }
    this.fillSourceCanvas();
    try {
      const c = this.srcCanvas;
      this.srcData = this.srcCtx.getImageData(0, 0, c.width, c.height).data;
    } catch {
      this.srcData = null;
    }
  }

  fillSourceCanvas() {
    const c = this.srcCanvas;
    this.srcCtx.clearRect(0, 0, c.width, c.height);
    this.srcCtx.drawImage(this.img, 0, 0, c.width, c.height);
    this.srcFilled = true;
  }

  // Runs fn once the frame that paints what was drawn so far is out: the
  // next frame callback comes with that frame, and the task it queues runs
  // after it (while the window is hidden, once it is shown).
  afterThisFrame(fn) {
    const later = () => this.win.setTimeout(fn, 0);
    if (typeof this.win.requestAnimationFrame === 'function') this.win.requestAnimationFrame(later);
    else later();
  }

  // After the first frame has been presented.
  refreshSourceDataAfterFirstFrame() {
    if (this.readsLivePicture()) return;
    this.afterThisFrame(() => { if (!this.srcData) this.refreshSourceData(); });
  }

  readsLivePicture() {
    return this.img === this.liveImage && !!this.liveCtx;
  }

  // The magnifier's source: the shown image at its natural size. The live
  // image is that already; drawn from the source canvas instead, each frame
  // would copy the whole canvas first.
  magnifierSource() {
    if (this.img === this.liveImage) return this.img;
    return this.srcFilled ? this.srcCanvas : this.img;
  }

  readPixel(x, y) {
    const ix = Math.round(x / this.sx);
    const iy = Math.round(y / this.sy);
    const { width, height } = this.srcCanvas;
    if (ix < 0 || iy < 0 || ix >= width || iy >= height) return null;
    if (!this.srcData) return this.readOnePixel(ix, iy, this.readsLivePicture() ? this.liveCtx : null);
    const i = (iy * width + ix) * 4;
    return { r: this.srcData[i], g: this.srcData[i + 1], b: this.srcData[i + 2] };
  }

  // Without the full read-back: one pixel straight from the live picture, or
  // from the source canvas.
  readOnePixel(ix, iy, live = null) {
    try {
      if (!live && !this.srcFilled) this.fillSourceCanvas();
      const d = (live ?? this.srcCtx).getImageData(ix, iy, 1, 1).data;
      return { r: d[0], g: d[1], b: d[2] };
    } catch {
      return null;
    }
  }

  selectionClientRect() {
    const box = this.canvas.getBoundingClientRect();
    const r = this.rect ?? { x: 0, y: 0, width: 0, height: 0 };
    return new DOMRect(box.left + r.x / this.kx, box.top + r.y / this.ky, r.width / this.kx, r.height / this.ky);
  }

  showToolbar() {
    if (!this.rect || this.textEditor) return;
    const root = this.toolbar.root;
    const firstPlacement = root.style.left === '' && root.style.top === '';
    const sel = this.selectionClientRect();
    this.toolbar.show(sel);
    if (!firstPlacement) return;
    this.keepToolbarOffSelection(sel);
    // Told once the frame with the toolbar (and without the drag's
    // magnifier) is out, so that a watcher of the screen sees that frame.
    const buttons = this.toolbarButtonRects();
    this.afterThisFrame(() => this.debug('toolbar-shown', { buttons }));
  }

  // Where each visible toolbar button sits, client pixels by its action (a
  // tool's button as tool-<tool>): the debug trace of the toolbar's first
  // placement in the session.
  toolbarButtonRects() {
    const rects = {};
    for (const b of this.toolbar.root.querySelectorAll('[data-action], [data-tool]')) {
      if (b.hidden || b.closest('.toolbar-more')) continue;
      const r = b.getBoundingClientRect();
      const name = b.dataset.action ?? `tool-${b.dataset.tool}`;
      rects[name] = { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
    }
    return rects;
  }

  // Placed above the selection, a toolbar taller than the gap (a selection
  // near the top, or a toolbar wrapped on a narrow display) covers what is
  // being cut out; it then goes under the selection when there is room.
  keepToolbarOffSelection(sel) {
    const root = this.toolbar.root;
    const bar = root.getBoundingClientRect();
    const covers = bar.top < sel.bottom && sel.top < bar.bottom && bar.left < sel.right && sel.left < bar.right;
    if (!covers) return;
    const below = sel.bottom + 8;
    if (below + bar.height <= this.win.innerHeight - 8) root.style.top = `${below}px`;
  }

  hideToolbar() {
    this.toolbar.hide();
    this.colorPicker?.close();
  }

  // The toolbar's box in stage pixels while it is shown, else null.
  toolbarStageRect() {
    const root = this.toolbar.root;
    if (root.hidden) return null;
    const b = root.getBoundingClientRect();
    return { x: b.left * this.kx, y: b.top * this.ky, width: b.width * this.kx, height: b.height * this.ky };
  }

  get magnifierVisible() {
    return this.magnifierSticky || this.drag?.handle === 'new' || (!this.rect && this.mouseInside);
  }

  start() {
    const c = this.canvas;
    c.addEventListener('mousedown', (e) => this.onMouseDown(e));
    c.addEventListener('mousemove', (e) => this.onMouseMove(e));
    c.addEventListener('mouseup', (e) => this.onMouseUp(e));
    // A press on the stage owns the pointer until its button comes up, also
    // when the pointer has moved over the toolbar, a toast or a text box
    // meanwhile: those events reach the window, not the stage.
    const offStage = (fn) => (e) => { if (this.stagePressed && e.target !== c) fn(e); };
    this.win.addEventListener('mousemove', offStage((e) => this.onMouseMove(e)));
    this.win.addEventListener('mouseup', offStage((e) => this.onMouseUp(e)));
    c.addEventListener('mouseleave', () => this.onMouseLeave());
    c.addEventListener('dblclick', (e) => this.onDoubleClick(e));
    c.addEventListener('contextmenu', (e) => this.onContextMenu(e));
    this.win.addEventListener('keydown', (e) => this.onKeyDown(e));
    this.win.addEventListener('keyup', (e) => this.onKeyUp(e));
    this.win.addEventListener('wheel', (e) => this.onWheel(e), { passive: false });
    this.heartbeatTimer = setInterval(() => this.beat(), HEARTBEAT_MS);
    if (this.windowCutout) this.watchPanels();
    this.redraw();
    this.refreshSourceDataAfterFirstFrame();
    if (!this.windowCutout) this.askForWindowCutout();
  }

  // A window that shows cut-outs (its backdrop is in place) shows the dimmed
  // picture and the selection itself, and the page's frames paint only its
  // own boxes. Asked at start-up, before the first frame; without the answer
  // by then the first frame is the page's own, whole, and the window takes
  // over from a later one. The backdrop may land a moment after the page
  // asks, so a refusal is asked again once.
  askForWindowCutout(again = true) {
    const cutouts = this.win.__TARVIO_CUTOUT__;
    if (!cutouts) return;
    cutouts.ready().then((ok) => {
      if (ok) {
        this.windowCutout = cutouts;
        this.watchPanels();
        this.scheduleRedraw();
      } else if (again) {
        this.win.setTimeout(() => this.askForWindowCutout(false), 500);
      }
    });
  }

  // The page's panels come, go and move outside the stage paint (a toast, the
  // toolbar's pop-up): a change of their boxes is a frame, so that they keep
  // out the window's cut-out before they show.
  watchPanels() {
    const Observer = this.win.MutationObserver;
    if (!Observer) return;
    const observer = new Observer((records) => {
      if (records.every((r) => r.target.classList?.contains(STAGE_TILE_CLASS))) return;
      if (JSON.stringify(this.panels()) !== this.lastPanels) this.scheduleRedraw();
    });
    observer.observe(this.doc.body, { childList: true, subtree: true, attributeFilter: ['class', 'hidden', 'style', 'open'] });
  }

  beat() {
    send(this.api.heartbeat());
    const samples = this.perf.flush();
    if (Object.keys(samples).length === 0) return;
    this.debug('perf', {
      ...samples, mode: this.detectionMode, windows: (this.fs.windowRects ?? []).length, trees: this.automationTreeByWindow.size,
    });
  }

  redraw() {
    const done = this.perf.start('redraw-ms');
    try {
      this.paint();
    } catch (e) {
      console.error('[overlay] paint failed:', errorText(e));
    }
    done();
  }

  // Paints what changed since the last frame: the whole stage when the
  // picture, the pointer or any annotation is involved, else only the strips,
  // badge and magnifier boxes that differ (see stage-regions.js); with the
  // window's cut-out, only what changed inside its keep-out boxes.
  paint() {
    const { W, H } = this;
    this.pushToolbarState();
    this.fadeKeyHints();
    const previous = this.lastFrame;
    let frame = this.frameLayout();
    frame.cutout = this.cutoutOf(frame);
    const badgeDue = this.badgeFrame !== undefined;
    this.win.clearTimeout(this.badgeFrame);
    this.badgeFrame = undefined;
    if (!badgeDue && this.holdsBadgeBack(previous, frame)) {
      // This frame shows the badge as the last one did; a frame of its own,
      // right after this one reaches the screen, brings it up to date.
      frame = { ...frame, badge: previous.badge };
      frame.cutout = this.cutoutOf(frame);
      this.badgeFrame = this.win.setTimeout(() => this.redraw(), 0);
    }
    this.lastFrame = frame;
    if (this.tiles && !frame.cutout) this.leaveTiles();
    const regions = this.tiles ? this.paintTiles(previous, frame) : this.paintStage(previous, frame);
    let area = 0;
    for (const region of regions) area += region.width * region.height;
    this.perf.record('painted-share', area / (W * H));
    // Whether a drag frame's selection was the window's to draw (the page
    // painted only its small boxes) or the page's own, whole.
    if (this.drag) this.perf.count(frame.cutout ? 'drag-frame-cut' : 'drag-frame-whole');
    this.sendCutout(frame.cutout, regions.length > 0);
    this.updateE2eState();
  }

  // The frame in the tiles over its keep-out boxes: each box's changes, and
  // every box whole when the picture or the pointer changed. Returns the
  // regions painted.
  paintTiles(previous, frame) {
    const inParts = paintableInParts(previous, frame);
    const changed = inParts ? changedRegions(previous, frame, this.W, this.H) : [];
    const entries = keepOutParts(inParts ? previous.cutout : null, frame.cutout, changed);
    return this.tiles.show(entries, (ctx, box, part) => this.paintRegion(frame, part, ctx, box));
  }

  // The stage is needed whole (the page shows alone): the tiles go, and the
  // view-sized canvas gets its pixels.
  leaveTiles() {
    this.tiles.remove();
    this.tiles = null;
    this.canvas.style.opacity = '';
    this.canvas.width = this.W;
    this.canvas.height = this.H;
  }

  // The frame on the view-sized stage. Returns the regions painted.
  paintStage(previous, frame) {
    const { W, H } = this;
    const full = [{ x: 0, y: 0, width: W, height: H }];
    let regions;
    if (!paintableInParts(previous, frame) || (previous.cutout && !frame.cutout)) {
      // Outside its keep-out boxes a cut-out's frames were never painted.
      regions = full;
    } else if (frame.cutout) {
      regions = regionsInsideKeepOut(previous.cutout, frame.cutout, changedRegions(previous, frame, W, H));
    } else {
      regions = mergeRegions(changedRegions(previous, frame, W, H), MAX_REGIONS);
    }
    for (const region of regions) this.paintRegion(frame, region);
    return regions;
  }

  // With a cut-out, a frame costs the engine a fresh image as large as the
  // box around everything the page paints in it, and each row of it a page
  // of memory. A badge and a magnifier at opposite corners of the selection
  // span the whole selection: painted in frames of their own, they cost two
  // small images instead.
  holdsBadgeBack(previous, frame) {
    if (!frame.cutout || !previous?.cutout || !previous.badge || !frame.badge || !frame.magnifier) return false;
    if (badgeUnchanged(previous.badge, frame.badge)) return false;
    return spreadApart(frame.badge, frame.magnifier);
  }

  panels() {
    return panelBoxes(this.doc, this.canvas, this.kx, this.ky);
  }

  cutoutOf(frame) {
    if (!this.windowCutout) return null;
    const panels = this.panels();
    this.lastPanels = JSON.stringify(panels);
    if (!panels) return null;
    const boxes = [...panels];
    if (frame.badge) boxes.push(frame.badge);
    if (frame.magnifier) boxes.push(frame.magnifier);
    if (frame.pointer) boxes.push(capturedPointerBounds(frame.pointer.x, frame.pointer.y, this.kx, this.ky));
    const live = this.img === this.liveImage && this.sx === 1 && this.sy === 1;
    const colors = { selection: SELECTION_BORDER, highlight: HIGHLIGHT_BORDER };
    return cutoutFor(frame, { live, boxes, colors, kx: this.kx, ky: this.ky });
  }

  sendCutout(cutout, paints) {
    if (!this.windowCutout) return;
    const message = cutoutMessage(cutout, paints);
    const text = JSON.stringify(message);
    if (text === this.sentCutout) return;
    this.sentCutout = text;
    this.windowCutout.show(message);
  }

  // Everything a frame shows, with the boxes its parts paint into.
  frameLayout() {
    const r = this.rect;
    const hole = r ?? this.highlight;
    const shapes = this.annotations.shapes;
    const decorated = !!r && (shapes.length > 0 || !!this.annotationDrag || !!this.textRotation
      || !!this.polylineDraft || !!this.selectedText(shapes));
    return {
      W: this.W,
      H: this.H,
      img: this.img,
      pointer: this.pointerVisible ? this.fs.cursor ?? null : null,
      hole: hole ? copyRect(hole) : null,
      selected: !!r,
      frameWidth: Math.max(1, this.meanScale),
      badge: hole ? this.badgeLayout(hole, !!r) : null,
      magnifier: this.magnifierVisible && this.lastMouse.x >= 0 ? this.magnifierLayout() : null,
      decorated,
    };
  }

  // Draws the frame inside one whole-pixel region, into the stage or into a
  // canvas whose corner sits at `origin` on the stage (a tile). Every call is
  // bounded to the region as well as clipped to it: the canvas tells the page
  // which box it drew in, and only that box is copied to the screen.
  paintRegion(frame, region, ctx = this.ctx, origin = { x: 0, y: 0 }) {
    const { W, H } = this;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, -origin.x, -origin.y);
    ctx.beginPath();
    ctx.rect(region.x, region.y, region.width, region.height);
    ctx.clip();
    this.drawImagePart(ctx, region);
    const r = frame.hole;
    const shapes = this.annotations.shapes;
    const stage = { x: 0, y: 0, width: W, height: H };
    if (frame.selected && frame.decorated) applyRegionEffects(ctx, shapes, r.x, r.y);
    fillRing(ctx, DIM, stage, r, region);
    if (r) {
      fillRing(ctx, frame.selected ? SELECTION_BORDER : HIGHLIGHT_BORDER, r, inset(r, frame.frameWidth), region);
    }
    if (intersect(frame.badge, region)) this.drawBadge(ctx, frame.badge);
    if (frame.selected && frame.decorated) {
      ctx.save();
      ctx.beginPath();
      ctx.rect(r.x, r.y, r.width, r.height);
      ctx.clip();
      ctx.translate(r.x, r.y);
      drawShapes(ctx, shapes);
      this.drawEditorExtras(ctx, shapes);
      ctx.restore();
    }
    const cursor = frame.pointer;
    if (cursor && intersect(capturedPointerBounds(cursor.x, cursor.y, this.kx, this.ky), region)) {
      drawCapturedPointer(ctx, cursor.x, cursor.y, this.kx, this.ky);
    }
    if (intersect(frame.magnifier, region)) {
      this.magnifier.draw(ctx, this.magnifierSource(), (x, y) => this.readPixel(x, y), this.lastMouse.x, this.lastMouse.y,
        W, H, this.colorFormat, { x: 0, y: 0 }, this.lastMouse);
    }
    ctx.restore();
  }

  // The shown image under one whole-pixel region: copied 1:1 when it has the
  // stage's size, else stretched whole under the clip.
  drawImagePart(ctx, region) {
    if (this.sx === 1 && this.sy === 1) {
      const { x, y, width, height } = region;
      ctx.drawImage(this.img, x, y, width, height, x, y, width, height);
    } else {
      ctx.drawImage(this.img, 0, 0, this.W, this.H);
    }
  }

  // Where the size badge of a hole goes, and its text (as its key).
  badgeLayout(r, selected) {
    const { ctx, W } = this;
    const s = this.meanScale;
    const label = `${Math.round(r.width)} \u00D7 ${Math.round(r.height)} px`;
    ctx.save();
    ctx.font = `${12 * s}px system-ui, sans-serif`;
    const bw = ctx.measureText(label).width + 12 * s;
    ctx.restore();
    const bh = 12 * s + 6 * s;
    let x = r.x;
    let y = r.y - bh - 4 * s;
    if (y < 0) y = r.y + r.height + 4 * s;
    if (x + bw > W) x = W - bw;
    if (x < 0) x = 0;
    // The toolbar sits just above the selection, where the badge goes: a
    // hidden size is no use while adjusting, so the badge steps below the
    // selection, or inside its corner when there is no room below.
    const bar = selected ? this.toolbarStageRect() : null;
    if (bar && overlaps({ x, y, width: bw, height: bh }, bar)) {
      y = r.y + r.height + 4 * s;
      if (y + bh > this.H) y = r.y + 4 * s;
      if (overlaps({ x, y, width: bw, height: bh }, bar)) y = r.y + r.height - bh - 4 * s;
    }
    return { x, y, width: bw, height: bh, key: label };
  }

  drawBadge(ctx, badge) {
    const s = this.meanScale;
    const { x, y, width, height } = badge;
    ctx.save();
    ctx.font = `${12 * s}px system-ui, sans-serif`;
    ctx.fillStyle = 'rgba(0, 0, 0, 0.75)';
    ctx.beginPath();
    if (typeof ctx.roundRect === 'function') ctx.roundRect(x, y, width, height, 3 * s);
    else ctx.rect(x, y, width, height);
    ctx.fill();
    ctx.fillStyle = '#ffffff';
    ctx.textBaseline = 'top';
    ctx.fillText(badge.key, x + 6 * s, y + 3 * s);
    ctx.restore();
  }

  // The box the magnifier paints (its frame reaches 3 pixels out), and what
  // it shows (as its key).
  magnifierLayout() {
    const X = Math.round(this.lastMouse.x);
    const Y = Math.round(this.lastMouse.y);
    const box = placeMagnifier(X, Y, this.W, this.H);
    const color = colorText(this.readPixel(X, Y), this.colorFormat);
    const width = panelWidth(this.ctx, positionText(X, Y), color);
    return {
      x: box.x - 3,
      y: box.y - 3,
      width: Math.max(MAGNIFIER_BOX.width + 6, width + 3),
      height: MAGNIFIER_BOX.height + 3,
      key: `${X},${Y},${color}`,
    };
  }

  drawEditorExtras(ctx, shapes) {
    if (this.annotationDrag) drawShape(ctx, this.annotationDrag.shape);
    if (this.textRotation) drawShape(ctx, this.textRotation.draft);
    if (this.polylineDraft) drawShape(ctx, this.polylineDraft);
    const text = this.selectedText(shapes);
    if (text) this.drawTextRotationHandle(ctx, this.textRotation?.draft ?? text);
  }

  // The shortcut panel stays for the page's life; over a selection it fades
  // so that it does not hide what is being cut out.
  fadeKeyHints() {
    const panel = this.keyHints ??= this.doc.getElementById('key-hints');
    if (!panel || panel.hidden) return;
    const sel = this.rect ? this.selectionClientRect() : null;
    const box = panel.getBoundingClientRect();
    const covering = !!sel && overlaps({ x: sel.x, y: sel.y, width: sel.width, height: sel.height },
      { x: box.left, y: box.top, width: box.width, height: box.height });
    panel.classList.toggle('is-faded', covering);
  }

  pushToolbarState() {
    this.toolbar.update({
      tool: this.annotationTool,
      color: this.annotationStyle.color,
      width: this.annotationStyle.width,
      opacity: this.annotationStyle.opacity,
      canUndo: this.annotations.canUndo,
      canRedo: this.annotations.canRedo,
      frameOn: this.frameOn,
    });
  }

  updateE2eState() {
    const shapes = this.annotations.shapes;
    const text = this.selectedText(shapes);
    const r = this.rect;
    const handle = text && r ? this.textRotationHandle(text) : null;
    const h = this.highlight;
    const windows = this.fs.windowRects ?? [];
    this.win.__e2eState = {
      rect: copyRect(r),
      magnifier: this.magnifierVisible,
      colorFormat: this.colorFormat,
      lastColorText: this.lastColorText,
      windowDetection: this.detectionMode !== 'off',
      detectionMode: this.detectionMode,
      detectedCount: windows.length,
      detectedList: windows.map(copyRect),
      annotationCount: shapes.length,
      annotationKinds: shapes.map((x) => x.kind),
      annotationTool: this.annotationTool,
      annotationWidth: this.annotationStyle.width,
      selectedTextRotation: text ? (text.rotation ?? 0) : null,
      historyIndex: this.historyIndex,
      historyCount: this.fs.historyCount ?? 0,
      pointerVisible: this.pointerVisible,
      pointer: this.fs.cursor ? { x: this.fs.cursor.x, y: this.fs.cursor.y } : null,
      selectedTextHandle: handle ? { x: (r.x + handle.x) / this.kx, y: (r.y + handle.y) / this.ky } : null,
      canUndo: this.annotations.canUndo,
      canRedo: this.annotations.canRedo,
      highlight: copyRect(h),
      highlightedElement: this.highlightedElement
        ? { controlType: this.highlightedElement.controlType, name: this.highlightedElement.name ?? '' } : null,
      highlightClientCenter: h ? { x: (h.x + h.width / 2) / this.kx, y: (h.y + h.height / 2) / this.ky } : null,
    };
  }

  colorTextAt(p) {
    const px = this.readPixel(p.x, p.y);
    return px ? formatColor(px.r, px.g, px.b, this.colorFormat) : null;
  }
}
