// Which modifier key-ups act: only a modifier pressed and released alone.
import { describe, expect, it } from 'vitest';
import { LoneModifier } from '../../../pin-host/lone-modifier.js';

const FLAG = { Alt: 'altKey', Shift: 'shiftKey', Control: 'ctrlKey', Meta: 'metaKey' };

// Steps: '+Key' down, '-Key' up, '*Key' a repeat, 'press' (or a wheel step,
// a lost focus). The modifier flags of each event follow the keys held, as
// a browser sets them; '!' after a step drops it from what the page hears
// (a global shortcut took it). Answers what the key-ups gave.
function run(steps) {
  const keys = new LoneModifier();
  const held = new Set();
  const acted = [];
  const flags = () => Object.fromEntries(Object.entries(FLAG).map(([k, f]) => [f, held.has(k)]));
  for (const raw of steps) {
    const heard = !raw.endsWith('!');
    const step = heard ? raw : raw.slice(0, -1);
    if (step === 'press') {
      keys.interrupt();
      continue;
    }
    const key = step.slice(1);
    if (step[0] === '-') {
      held.delete(key);
      const lone = heard ? keys.up({ key, ...flags() }) : null;
      if (lone) acted.push(lone);
    } else {
      held.add(key);
      if (heard) keys.down({ key, repeat: step[0] === '*', ...flags() });
    }
  }
  return acted;
}

describe('LoneModifier', () => {
  it.each([
    ['Alt alone', ['+Alt', '-Alt'], ['Alt']],
    ['Shift alone, held with repeats', ['+Shift', '*Shift', '*Shift', '-Shift'], ['Shift']],
    ['Alt+Shift+X, released in any order', ['+Alt', '+Shift', '+X', '-X', '-Shift', '-Alt'], []],
    ['Alt+Shift released Alt first', ['+Alt', '+Shift', '-Alt', '-Shift'], []],
    ['Shift+a', ['+Shift', '+a', '-a', '-Shift'], []],
    ['a key still down when Shift comes and goes', ['+a', '+Shift', '-a', '-Shift'], []],
    ['Control is never a lone action', ['+Control', '-Control'], []],
    ['Alt with a click', ['+Alt', 'press', '-Alt'], []],
    ['a shortcut that took its key-ups, then Alt alone', ['+Alt', '+Shift', '+X!', '-X!', '-Shift!', '-Alt!', '+Alt', '-Alt'], ['Alt']],
    ['two lone presses in a row', ['+Alt', '-Alt', '+Shift', '-Shift'], ['Alt', 'Shift']],
  ])('%s', (_name, steps, acted) => {
    expect(run(steps)).toEqual(acted);
  });
});
