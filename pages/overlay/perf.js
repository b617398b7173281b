// Timing and count samples, aggregated between heartbeats.
export class PerfSampler {
  #samples = new Map();

  constructor(now = () => performance.now()) {
    this.now = now;
  }

  record(name, value) {
    const s = this.#samples.get(name) ?? { n: 0, total: 0, max: 0 };
    s.n += 1;
    s.total += value;
    if (s.n === 1 || value > s.max) s.max = value;
    this.#samples.set(name, s);
  }

  count(name) {
    this.record(name, 0);
  }

  start(name) {
    const t0 = this.now();
    return () => this.record(name, this.now() - t0);
  }

  flush() {
    const out = Object.fromEntries([...this.#samples].map(([k, v]) => [k, { ...v }]));
    this.#samples.clear();
    return out;
  }
}

// Merges paint requests into one per animation frame (a 16 ms timer where
// there are no animation frames).
export function makeCoalescedRedraw(paint, perf, win = globalThis) {
  let pending = false;
  let lastPaint = null;
  const frame = typeof win.requestAnimationFrame === 'function'
    ? (fn) => win.requestAnimationFrame(fn)
    : (fn) => setTimeout(fn, 16);
  const run = () => {
    pending = false;
    const now = perf.now();
    if (lastPaint !== null) perf.record('frame-gap-ms', now - lastPaint);
    lastPaint = now;
    paint();
  };
  return () => {
    perf.count('redraw-scheduled');
    if (pending) return;
    pending = true;
    frame(run);
  };
}
