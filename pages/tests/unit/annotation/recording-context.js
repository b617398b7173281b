// A 2D context stand-in that records every call and property write, for the
// painter's geometry. Pixel truth lives in the browser tier.
// filterTakes: false makes the filter attribute ignore what is written, as
// WebKitGTK's does on a canvas outside the document.
export function recordingContext({ withFilter = true, filterTakes = true, canvas = null } = {}) {
  const log = [];
  const state = {};
  const stack = [];
  const target = {
    canvas,
    log,
    state,
    save() { stack.push({ ...state }); log.push(['save']); },
    restore() { Object.assign(state, stack.pop()); log.push(['restore']); },
    measureText: (text) => ({ width: String(text).length * 7 }),
    createImageData: (w, h) => ({ data: new Uint8ClampedArray(w * h * 4), width: w, height: h }),
    getImageData: (x, y, w, h) => ({ data: new Uint8ClampedArray(w * h * 4).fill(200), width: w, height: h }),
  };
  const proto = {};
  if (withFilter) {
    Object.defineProperty(proto, 'filter', {
      get() { return state.filter ?? 'none'; },
      set(v) { if (filterTakes) state.filter = v; log.push(['set', 'filter', v]); },
    });
  }
  Object.setPrototypeOf(target, proto);
  return new Proxy(target, {
    get(t, key) {
      if (key in t) return t[key];
      if (key in state) return state[key];
      return (...args) => { log.push([key, ...args]); };
    },
    set(t, key, value) {
      if (key === 'filter' && withFilter) { t.filter = value; return true; }
      state[key] = value;
      log.push(['set', key, value]);
      return true;
    },
  });
}

// A document whose canvases hand out recording contexts, or none.
export function fakeDocument({ contexts = true, withFilter = true } = {}) {
  const made = [];
  const doc = {
    made,
    createElement(tag) {
      if (tag !== 'canvas') throw new Error(`unexpected ${tag}`);
      const canvas = { width: 0, height: 0, ownerDocument: doc };
      canvas.getContext = () => {
        if (!contexts) return null;
        canvas.ctx ??= recordingContext({ withFilter, canvas });
        return canvas.ctx;
      };
      made.push(canvas);
      return canvas;
    },
  };
  return doc;
}

export const calls = (ctx, name) => ctx.log.filter((entry) => entry[0] === name);
