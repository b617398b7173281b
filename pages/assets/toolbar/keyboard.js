// The magnifier's keys, shared by the overlay and the pin host:
// Alt toggles it, Shift (not on key repeat) switches HEX/RGB, and C without
// Ctrl copies the colour under it. Answers the action's name or null.
export function magnifierKeyAction(event, { visible }) {
  if (event.key === 'Alt') return 'toggle-sticky';
  if (!visible) return null;
  if (event.key === 'Shift' && !event.repeat) return 'toggle-format';
  if ((event.key === 'c' || event.key === 'C') && !event.ctrlKey && !event.metaKey) return 'copy-color';
  return null;
}

export const nextColorFormat = (mode) => (mode === 'rgb' ? 'hex' : 'rgb');

