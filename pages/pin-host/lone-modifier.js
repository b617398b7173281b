// SPDX-License-Identifier: MIT
// A modifier acts on its own only when it was pressed and released alone:
// Alt+Shift+X must not also switch the magnifier on (Alt) and its colour
// format (Shift). The key-up of a lone modifier is its action; any other key,
// a second modifier, a press, a wheel step or a lost focus in between makes
// it part of a chord. Which modifiers are down is read from each event, not
// counted from key-ups: a global shortcut takes the key-ups of its chord.

export const LONE_MODIFIERS = new Set(['Alt', 'Shift']);

const FLAGS = { Alt: 'altKey', Shift: 'shiftKey', Control: 'ctrlKey', Meta: 'metaKey' };

// Whether a modifier other than `key` itself is down in the event.
function othersDown(e, key) {
  return Object.entries(FLAGS).some(([name, flag]) => name !== key && e[flag] === true);
}

export class LoneModifier {
  #pending = null; // the modifier held alone so far

  // keydown: a repeat of the pending modifier changes nothing.
  down(e) {
    if (e.repeat && e.key === this.#pending) return;
    this.#pending = LONE_MODIFIERS.has(e.key) && !e.repeat && !othersDown(e, e.key) ? e.key : null;
  }

  // keyup: the modifier that was pressed and released alone, else null.
  up(e) {
    const lone = this.#pending === e.key && !othersDown(e, e.key) ? e.key : null;
    this.#pending = null;
    return lone;
  }

  // A press, a wheel step, a lost focus: the held modifier was not alone.
  interrupt() {
    this.#pending = null;
  }
}
