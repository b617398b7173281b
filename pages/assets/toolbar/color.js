const hex2 = (v) => Math.max(0, Math.min(255, Math.round(v))).toString(16).toUpperCase().padStart(2, '0');

// "rgb(r, g, b)" in mode "rgb", otherwise "#RRGGBB" in upper case.
export function formatColor(r, g, b, mode) {
  if (mode === 'rgb') return `rgb(${r}, ${g}, ${b})`;
  return `#${hex2(r)}${hex2(g)}${hex2(b)}`;
}
