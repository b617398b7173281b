// Text is one line: canvas text drawing turns line breaks into spaces, and
// text wider than its box is squeezed by maxWidth rather than wrapped.
export const TEXT_FONT_FAMILY = 'system-ui, sans-serif';
export const MIN_FONT_SIZE = 10;

export const textFont = (fontSize) => `${Math.max(MIN_FONT_SIZE, fontSize)}px ${TEXT_FONT_FAMILY}`;

export function paintText(ctx, shape) {
  const { x, y, width, height } = shape.rect;
  const rotation = shape.rotation ?? 0;
  if (rotation) {
    const cx = x + width / 2;
    const cy = y + height / 2;
    ctx.translate(cx, cy);
    ctx.rotate((rotation * Math.PI) / 180);
    ctx.translate(-cx, -cy);
  }
  ctx.font = textFont(shape.fontSize);
  ctx.textBaseline = 'top';
  ctx.textAlign = 'start';
  ctx.fillText(String(shape.text ?? ''), x, y, Math.max(width, 1));
}
