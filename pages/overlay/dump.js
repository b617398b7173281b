// Element trees: asked for once per window, 150 ms after the pointer
// reached it, at most one request in flight, failures never asked again. A
// request is made at a point of the window it is kept for, so the pointer
// having moved on meanwhile cannot file another window's tree under it. A
// request that finds another in flight waits for it, and when that one ends,
// however it ends, the window under a resting pointer is asked about: a
// hover that rests always gets its element. The window under the pointer as
// the snip began is asked about as soon as the page has painted, so its
// answer is on its way while the overlay is still being shown, the busiest
// moment of the snip.
import { detectWindowAt, elementsAt, pickElementAt, windowKey } from './picking.js';
import { errorText } from './bridge.js';

export const TREE_REQUEST_DELAY_MS = 150;
const PROBE_LIMIT = 12;

export const dumpMethods = {
  stillPicking() {
    return this.detectionMode === 'element' && !this.rect && !this.drag;
  },

  askAboutPointerWindow() {
    const c = this.fs.cursor;
    if (!c || !this.stillPicking()) return;
    const w = detectWindowAt(this.fs.windowRects, c, this.detectionMode);
    if (w) this.requestAutomationDump(windowKey(w), c);
  },

  updateElementHighlight(p) {
    const done = this.perf.start('pick-ms');
    const w = detectWindowAt(this.fs.windowRects, p, this.detectionMode);
    const key = windowKey(w);
    this.noteHover(key);
    const tree = this.automationTreeByWindow.get(key);
    const element = tree ? pickElementAt(tree, p) : null;
    if (element) {
      this.highlight = { ...element.rect };
      this.highlightedElement = element;
    } else {
      this.highlight = w ? { ...w } : null;
      this.highlightedElement = null;
      if (!tree) this.scheduleDump(key, p);
    }
    done();
  },

  // p: where the pointer is in the window of key; the latest such point is
  // the one asked about.
  scheduleDump(key, p) {
    if (this.dumpDebounce !== null && this.pendingDumpKey === key) {
      this.pendingDumpPoint = { x: p.x, y: p.y };
      return;
    }
    this.cancelScheduledDump();
    this.pendingDumpKey = key;
    this.pendingDumpPoint = { x: p.x, y: p.y };
    this.dumpDebounce = setTimeout(() => {
      const point = this.pendingDumpPoint;
      this.dumpDebounce = null;
      this.pendingDumpKey = null;
      this.pendingDumpPoint = null;
      if (this.stillPicking() && !this.automationTreeByWindow.has(key)) this.requestAutomationDump(key, point);
    }, TREE_REQUEST_DELAY_MS);
  },

  cancelScheduledDump() {
    if (this.dumpDebounce !== null) clearTimeout(this.dumpDebounce);
    this.dumpDebounce = null;
    this.pendingDumpKey = null;
    this.pendingDumpPoint = null;
    this.waitingDump = null;
  },

  requestAutomationDump(key, p) {
    if (this.automationDumpFailed.has(key) || this.automationTreeByWindow.has(key)) return;
    if (this.automationDumpInFlight) {
      this.perf.count('dump-blocked-inflight');
      if (this.automationDumpInFlightKey !== key) this.waitingDump = { key, point: { x: p.x, y: p.y } };
      return;
    }
    this.automationDumpInFlight = true;
    this.automationDumpInFlightKey = key;
    this.perf.count('dump-request');
    const done = this.perf.start('dump-ms');
    const settle = (elements, reason) => {
      done();
      this.automationDumpInFlight = false;
      this.automationDumpInFlightKey = null;
      if (elements) {
        this.automationTreeByWindow.set(key, elements);
      } else {
        this.automationDumpFailed.add(key);
        this.debug('automation-element-fallback', { reason });
      }
      this.afterDump(key);
    };
    this.api.listAutomationElements(this.displayId, { x: p.x, y: p.y }).then((answer) => {
      if (!answer || answer.ok !== true) settle(null, answer?.reason ?? 'unknown');
      else settle(Array.isArray(answer.elements) ? answer.elements : [], null);
    }, (e) => {
      void errorText(e);
      settle(null, 'ipc-failed');
    });
  },

  // What the user waits on a window ("hover-ms"): from the first time the
  // pointer is over it without its answer until the answer is there; 0 when
  // it was there already. A wait the pointer gave up by leaving the window
  // is not counted.
  noteHover(key) {
    if (this.hoverWait && this.hoverWait.key !== key) this.hoverWait = null;
    if (key === 'none' || this.hoverTimed.has(key)) return;
    this.hoverTimed.add(key);
    if (this.automationTreeByWindow.has(key) || this.automationDumpFailed.has(key)) {
      this.perf.record('hover-ms', 0);
    } else {
      this.hoverWait = { key, done: this.perf.start('hover-ms') };
    }
  },

  // The request that waited goes out at once; then the pointer's own window
  // is looked at again (its tree may have come, or it may still need one).
  afterDump(key) {
    if (this.hoverWait?.key === key) {
      this.hoverWait.done();
      this.hoverWait = null;
    }
    const waiting = this.waitingDump;
    this.waitingDump = null;
    if (!this.stillPicking()) return;
    if (waiting) this.requestAutomationDump(waiting.key, waiting.point);
    if (this.mouseInside) {
      this.updateElementHighlight(this.lastMouse);
      this.scheduleRedraw();
    }
  },

  sendClickProbe(p, button) {
    const w = detectWindowAt(this.fs.windowRects, p, this.detectionMode);
    const key = windowKey(w);
    const tree = this.automationTreeByWindow.get(key);
    const covering = tree ? elementsAt(tree, p) : [];
    this.debug('automation-click-probe', {
      x: p.x, y: p.y, button, windowKey: key, hasWindow: !!w, treeCached: !!tree,
      treeFailed: this.automationDumpFailed.has(key), dumpInFlight: this.automationDumpInFlight,
      coveringCount: covering.length,
      covering: covering.slice(0, PROBE_LIMIT).map((e) => ({
        x: e.rect.x, y: e.rect.y, w: e.rect.width, h: e.rect.height, t: e.controlType,
      })),
    });
    if (!tree && !this.automationDumpFailed.has(key)) this.scheduleDump(key, p);
  },
};
