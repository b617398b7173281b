// Lines and arrows. The arrow head is open: two strokes from the tip with a
// half-angle of π/7.
const HEAD_HALF_ANGLE = Math.PI / 7;

export const arrowHeadLength = (width) => Math.max(8, 3 * width);

// The two outer ends of the head's strokes, for a shape with start and end.
export function arrowHeadPoints(shape) {
  const { start, end } = shape;
  const length = arrowHeadLength(shape.width);
  const a = Math.atan2(end.y - start.y, end.x - start.x);
  return [a - HEAD_HALF_ANGLE, a + HEAD_HALF_ANGLE].map((angle) => ({
    x: end.x - length * Math.cos(angle),
    y: end.y - length * Math.sin(angle),
  }));
}

function strokeSegment(ctx, from, to) {
  ctx.beginPath();
  ctx.moveTo(from.x, from.y);
  ctx.lineTo(to.x, to.y);
  ctx.stroke();
}

export function paintLine(ctx, shape) {
  strokeSegment(ctx, shape.start, shape.end);
}

export function paintArrow(ctx, shape) {
  strokeSegment(ctx, shape.start, shape.end);
  for (const wing of arrowHeadPoints(shape)) strokeSegment(ctx, shape.end, wing);
}
