// Accelerator text of a key press in a hotkey recorder: the held modifiers in
// the fixed order Control, Alt, Shift, Super, then the key's name.
export const MODIFIER_KEYS = Object.freeze(['Control', 'Alt', 'Shift', 'Meta']);

export function isModifierKey(key) {
  return MODIFIER_KEYS.includes(key);
}

export function keyName(key) {
  if (key === ' ') return 'Space';
  if (key === 'OS') return 'Super';
  if ([...key].length === 1) return key.toUpperCase();
  return key;
}

// null for a lone modifier (recording goes on).
export function acceleratorText(event) {
  if (isModifierKey(event.key)) return null;
  const held = [
    event.ctrlKey && 'Control',
    event.altKey && 'Alt',
    event.shiftKey && 'Shift',
    event.metaKey && 'Super',
  ].filter(Boolean);
  return [...held, keyName(event.key)].join('+');
}
