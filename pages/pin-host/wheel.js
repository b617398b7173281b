// SPDX-License-Identifier: MIT
// Wheel input → zoom and fade steps. A mouse wheel notch is one event of at
// least WHEEL_NOTCH_PX and makes one step, whatever its size. A touchpad (or
// a high-resolution wheel) sends bursts of small deltas; those add up, and a
// step is made each time a notch's worth has gathered, so a two-finger swipe
// zooms about as far as the same travel on a wheel instead of one step per
// event.

// WebKitGTK 2.50 reports a notch as 44 px (54 px sideways, measured with
// xdotool under Xvfb) and Chromium at least as much: every notch stays one step.
export const WHEEL_NOTCH_PX = 40;
const LINE_PX = 40;
const PAGE_PX = 800;
// A pause this long ends a burst: what gathered before it is dropped.
export const WHEEL_IDLE_MS = 400;

function pixels(delta, mode) {
  const d = Number(delta) || 0;
  if (mode === 1) return d * LINE_PX;
  if (mode === 2) return d * PAGE_PX;
  return d;
}

export class WheelSteps {
  #gathered = 0;
  #stream = null;
  #last = -Infinity;

  // event: {deltaX, deltaY, deltaMode, timeStamp}; stream names what the
  // steps act on (pin and modifier): a new stream starts a new burst.
  // Answers +1 (wheel up), -1 (down or sideways) or 0 (no step yet).
  step(event, stream = '') {
    const dy = pixels(event.deltaY, event.deltaMode);
    const size = Math.abs(dy !== 0 ? dy : pixels(event.deltaX, event.deltaMode));
    if (!(size > 0)) return 0;
    const direction = dy < 0 ? 1 : -1;
    const key = `${stream}|${direction}`;
    const at = Number(event.timeStamp) || 0;
    if (key !== this.#stream || at - this.#last > WHEEL_IDLE_MS) this.#gathered = 0;
    this.#stream = key;
    this.#last = at;
    if (size >= WHEEL_NOTCH_PX) {
      this.#gathered = 0;
      return direction;
    }
    this.#gathered += size;
    if (this.#gathered < WHEEL_NOTCH_PX - 1e-9) return 0;
    this.#gathered -= WHEEL_NOTCH_PX;
    return direction;
  }
}
