// The default window icon, drawn here rather than stored: a 32 x 32 RGBA
// rounded square in the product colour with a light frame mark.
export function defaultIconRgba(size = 32) {
  const px = Buffer.alloc(size * size * 4);
  const r = 7;
  const inside = (x, y) => {
    const cx = Math.min(Math.max(x, r), size - 1 - r);
    const cy = Math.min(Math.max(y, r), size - 1 - r);
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
  };
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const i = (y * size + x) * 4;
      if (!inside(x + 0.5, y + 0.5)) continue;
      const corner = (x < 13 && y < 13) || (x > 18 && y > 18);
      const mark = corner && (x === 7 || y === 7 || x === 24 || y === 24) && x >= 7 && x <= 24 && y >= 7 && y <= 24;
      px.set(mark ? [250, 250, 252, 255] : [38, 110, 235, 255], i);
    }
  }
  return px;
}
