// Gaussian blur in script, for 2D contexts without `filter` (WebKitGTK
// before its canvas filters are switched on). Three box blurs approximate
// the Gaussian; the source is padded with transparent pixels so the border
// fades the same way the CSS blur() filter makes it fade.

// Widths of three box blurs whose sequence approximates a Gaussian of sigma.
export function boxSizesForGauss(sigma, passes = 3) {
  const ideal = Math.sqrt((12 * sigma * sigma) / passes + 1);
  let lower = Math.floor(ideal);
  if (lower % 2 === 0) lower -= 1;
  const upper = lower + 2;
  const m = Math.round(
    (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) / (-4 * lower - 4),
  );
  return Array.from({ length: passes }, (_, i) => (i < m ? lower : upper));
}

// One box pass along rows (horizontal) or columns, on premultiplied floats.
function boxPass(src, dst, width, height, radius, horizontal) {
  const lines = horizontal ? height : width;
  const length = horizontal ? width : height;
  const step = horizontal ? 4 : width * 4;
  const size = 2 * radius + 1;
  for (let line = 0; line < lines; line += 1) {
    const base = horizontal ? line * width * 4 : line * 4;
    for (let c = 0; c < 4; c += 1) {
      let sum = 0;
      for (let i = -radius; i <= radius; i += 1) {
        if (i >= 0 && i < length) sum += src[base + i * step + c];
      }
      for (let i = 0; i < length; i += 1) {
        dst[base + i * step + c] = sum / size;
        const leaving = i - radius;
        const entering = i + radius + 1;
        if (leaving >= 0) sum -= src[base + leaving * step + c];
        if (entering < length) sum += src[base + entering * step + c];
      }
    }
  }
}

// Blurs RGBA pixels of width × height padded by `pad` on each side; returns
// the padded result as { data, width, height } (straight alpha).
export function blurPixels(pixels, width, height, sigma) {
  const pad = Math.ceil(sigma * 3);
  const pw = width + 2 * pad;
  const ph = height + 2 * pad;
  let a = new Float32Array(pw * ph * 4);
  let b = new Float32Array(pw * ph * 4);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const s = (y * width + x) * 4;
      const d = ((y + pad) * pw + x + pad) * 4;
      const alpha = pixels[s + 3] / 255;
      a[d] = pixels[s] * alpha;
      a[d + 1] = pixels[s + 1] * alpha;
      a[d + 2] = pixels[s + 2] * alpha;
      a[d + 3] = pixels[s + 3];
    }
  }
  for (const size of boxSizesForGauss(sigma)) {
    const radius = (size - 1) / 2;
    boxPass(a, b, pw, ph, radius, true);
    boxPass(b, a, pw, ph, radius, false);
  }
  const out = new Uint8ClampedArray(pw * ph * 4);
  for (let i = 0; i < out.length; i += 4) {
    const alpha = a[i + 3];
    out[i + 3] = alpha;
    if (alpha > 0) {
      const k = 255 / alpha;
      out[i] = a[i] * k;
      out[i + 1] = a[i + 1] * k;
      out[i + 2] = a[i + 2] * k;
    }
  }
  return { data: out, width: pw, height: ph, pad };
}
