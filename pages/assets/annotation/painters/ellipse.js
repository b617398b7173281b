export function paintEllipse(ctx, shape) {
  const { x, y, width, height } = shape.rect;
  ctx.beginPath();
  ctx.ellipse(x + width / 2, y + height / 2, Math.abs(width / 2), Math.abs(height / 2), 0, 0, Math.PI * 2);
  ctx.stroke();
}
