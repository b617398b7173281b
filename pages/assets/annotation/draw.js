// Vector painter. Region effects (mosaic, blur) are not drawn here: they act
// on the pixels beneath and run before the vector pass (see effects.js).
import { paintRect } from './painters/rect.js';
import { paintEllipse } from './painters/ellipse.js';
import { paintArrow, paintLine } from './painters/line.js';
import { paintPath } from './painters/path.js';
import { paintText } from './painters/text.js';

const noop = () => {};

const PAINTERS = {
  rect: paintRect,
  ellipse: paintEllipse,
  mosaic: noop,
  blur: noop,
  line: paintLine,
  arrow: paintArrow,
  pen: paintPath,
  marker: paintPath,
  polyline: paintPath,
  text: paintText,
};

const clamp01 = (v) => Math.min(1, Math.max(0, Number.isFinite(v) ? v : 1));

export function drawShape(ctx, shape) {
  const paint = Object.hasOwn(PAINTERS, shape.kind) ? PAINTERS[shape.kind] : null;
  if (!paint) return; // unknown kinds are neither drawn nor counted
  ctx.save();
  try {
    ctx.globalAlpha = clamp01(shape.opacity);
    ctx.strokeStyle = shape.color;
    ctx.fillStyle = shape.color;
    ctx.lineWidth = Math.max(1, shape.width);
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    paint(ctx, shape);
  } finally {
    ctx.restore();
  }
}

export function drawShapes(ctx, list) {
  for (const shape of list) drawShape(ctx, shape);
}
