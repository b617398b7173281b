// SPDX-License-Identifier: MIT
// Injected at document start into the windows whose backdrop (the frozen
// screen under a snip overlay) the window system can show in parts itself.
// It offers window.__TARVIO_CUTOUT__:
//   ready()       -> Promise of true when this window draws cut-outs
//   show(cutout)  the cut-out to show from the page's next frame on, or null
//                 to show the page alone again
// A cut-out, in stage pixels: {hole: {x, y, width, height} or null,
// frameWidth, frameColor ("#rrggbb"), keepOut: [{x, y, width, height}, …],
// paints: whether the page paints in this frame}. The window then shows the
// backdrop dimmed, the hole undimmed inside a frame of frameColor, and the
// page's own pixels only inside the keep-out boxes.
(function installBackdropCutout() {
  "use strict";
  if (window.__TARVIO_CUTOUT__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.tarvioCutout;
  if (!channel) return;
  const post = (message) => channel.postMessage(JSON.stringify(message));
  window.__TARVIO_CUTOUT__ = Object.freeze({
    ready: () => post({ op: "ready" }).then((answer) => answer === true, () => false),
    show: (cutout) => {
      post({ op: "show", cutout }).catch(() => {});
    },
  });
})();
