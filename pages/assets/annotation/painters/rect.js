export function paintRect(ctx, shape) {
  const { x, y, width, height } = shape.rect;
  ctx.strokeRect(x, y, width, height);
}
