// SPDX-License-Identifier: MIT
// What the page shows outside its pins — the context menu, the annotation
// toolbar and its pop-ups, the text box and the magnifier — goes to the back
// end as rectangles in page pixels. Without a compositor the host window is
// cut down to its pins; these rectangles are added to that shape and take
// the pointer, so a menu that reaches past its pin shows and works in full.

// The page's surfaces that may reach past a pin. Hidden ones measure empty.
export const OVERLAY_SELECTOR = '.pin-menu, .annotation-toolbar, .toolbar-more, .annotation-text-editor, .pin-hint';

// The element's box in page pixels, or null when it shows nothing.
export function shownRect(el) {
  if (!el || el.hidden) return null;
  const r = el.getBoundingClientRect();
  if (!(r.width > 0 && r.height > 0)) return null;
  return { x: r.left, y: r.top, width: r.width, height: r.height };
}

// The part of rect a inside rect b, or null.
export function clipRect(a, b) {
  if (!a || !b) return a ?? null;
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const right = Math.min(a.x + a.width, b.x + b.width);
  const bottom = Math.min(a.y + a.height, b.y + b.height);
  return right > x && bottom > y ? { x, y, width: right - x, height: bottom - y } : null;
}

const sameRect = (a, b) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
export const sameRects = (a, b) => a.length === b.length && a.every((r, i) => sameRect(r, b[i]));

export class OverlayReporter {
  #last = []; // what the back end has: nothing at first
  #pending = false;

  // collect(): the rectangles now; report(rects): sends them.
  constructor(win, collect, report) {
    this.win = win;
    this.collect = collect;
    this.report = report;
  }

  // Watches the page's elements: an overlay that appears, moves or goes is
  // measured once per frame.
  watch(node) {
    const observer = new this.win.MutationObserver(() => this.schedule());
    observer.observe(node, {
      subtree: true, childList: true, attributes: true, attributeFilter: ['hidden', 'style', 'class'],
    });
  }

  schedule() {
    if (this.#pending) return;
    this.#pending = true;
    this.win.requestAnimationFrame(() => {
      this.#pending = false;
      this.flush();
    });
  }

  // Measures and sends now when the list changed: a menu that opens is
  // reported before its first paint.
  flush() {
    const rects = this.collect();
    if (this.#last && sameRects(rects, this.#last)) return;
    this.#last = rects;
    this.report(rects);
  }

  // The back end dropped what it had (the window was hidden): send again.
  resend() {
    this.#last = null;
    this.flush();
  }
}
