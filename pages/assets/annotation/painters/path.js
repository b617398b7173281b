// Pen, marker and polyline: one path through all points, so a translucent
// marker does not darken where it crosses itself.
export function paintPath(ctx, shape) {
  const points = shape.points ?? [];
  if (points.length === 0) return;
  ctx.beginPath();
  ctx.moveTo(points[0].x, points[0].y);
  for (let i = 1; i < points.length; i += 1) ctx.lineTo(points[i].x, points[i].y);
  ctx.stroke();
}
