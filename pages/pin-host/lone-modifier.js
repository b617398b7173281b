// SPDX-License-Identifier: MIT
// A modifier acts on its own only when it was pressed and released alone:
// Alt+Shift+X must not also switch the magnifier on (Alt) and its colour
// format (Shift). The key-up of a lone modifier is its action; any other key,
// a second modifier, a press, a wheel step or a lost focus in between makes
// it part of a chord.

export const LONE_MODIFIERS = new Set(['Alt', 'Shift']);

export class LoneModifier {
  #pending = null; // the modifier held alone so far
  #held = new Set(); // keys down now

  // keydown: repeats of the held key change nothing.
  down(e) {
    if (e.repeat && this.#held.has(e.key)) return;
    const alone = this.#held.size === 0 && LONE_MODIFIERS.has(e.key);
    this.#held.add(e.key);
    this.#pending = alone ? e.key : null;
  }

  // keyup: the modifier that was pressed and released alone, else null.
  up(e) {
    this.#held.delete(e.key);
    const lone = this.#pending === e.key ? e.key : null;
    this.#pending = null;
    return lone;
  }

  // A press, a wheel step: the held modifier was used with the pointer.
  interrupt() {
    this.#pending = null;
  }

  // The window lost the keys: what was held is forgotten.
  reset() {
    this.#pending = null;
    this.#held.clear();
  }
}
