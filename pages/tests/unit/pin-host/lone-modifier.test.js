// Which modifier key-ups act: only a modifier pressed and released alone.
import { describe, expect, it } from 'vitest';
import { LoneModifier } from '../../../pin-host/lone-modifier.js';

// Steps: '+Key' down, '-Key' up, '*Key' a repeat, 'press', 'wheel', 'blur'.
// Answers what the key-ups gave, nulls left out.
function run(steps) {
  const keys = new LoneModifier();
  const acted = [];
  for (const step of steps) {
    if (step === 'press' || step === 'wheel') keys.interrupt();
    else if (step === 'blur') keys.reset();
    else if (step[0] === '+' || step[0] === '*') keys.down({ key: step.slice(1), repeat: step[0] === '*' });
    else {
      const lone = keys.up({ key: step.slice(1) });
      if (lone) acted.push(lone);
    }
  }
  return acted;
}

describe('LoneModifier', () => {
  it.each([
    ['Alt alone', ['+Alt', '-Alt'], ['Alt']],
    ['Shift alone, held with repeats', ['+Shift', '*Shift', '*Shift', '-Shift'], ['Shift']],
    ['Alt+Shift+X, released in any order', ['+Alt', '+Shift', '+x', '-x', '-Shift', '-Alt'], []],
    ['Alt+Shift released Alt first', ['+Alt', '+Shift', '-Alt', '-Shift'], []],
    ['Shift+a', ['+Shift', '+a', '-a', '-Shift'], []],
    ['a key still down when Shift comes', ['+a', '+Shift', '-a', '-Shift'], []],
    ['Control is never a lone action', ['+Control', '-Control'], []],
    ['Alt with a click', ['+Alt', 'press', '-Alt'], []],
    ['Shift with a wheel step', ['+Shift', 'wheel', '-Shift'], []],
    ['a key-up lost to a hidden window does not block the next Alt', ['+Shift', '+F3', 'blur', '+Alt', '-Alt'], ['Alt']],
    ['two lone presses in a row', ['+Alt', '-Alt', '+Shift', '-Shift'], ['Alt', 'Shift']],
  ])('%s', (_name, steps, acted) => {
    expect(run(steps)).toEqual(acted);
  });
});
