// Annotation shapes are plain value records. Everything here copies or reads
// them; nothing keeps a reference to a caller's object.

export const SHAPE_KINDS = ['rect', 'ellipse', 'mosaic', 'blur', 'line', 'arrow', 'pen', 'marker', 'polyline', 'text'];

const RECT_KINDS = new Set(['rect', 'ellipse', 'mosaic', 'blur', 'text']);
const SEGMENT_KINDS = new Set(['line', 'arrow']);
const POINT_KINDS = new Set(['pen', 'marker', 'polyline']);

const copyPoint = (p) => ({ ...p });

export function cloneShape(shape) {
  const copy = { ...shape };
  if (shape.rect) copy.rect = { ...shape.rect };
  if (shape.start) copy.start = copyPoint(shape.start);
  if (shape.end) copy.end = copyPoint(shape.end);
  if (Array.isArray(shape.points)) copy.points = shape.points.map(copyPoint);
  return copy;
}

export function cloneShapes(list) {
  return list.map(cloneShape);
}

function pointsBox(points) {
  if (!points || points.length === 0) return { x: 0, y: 0, width: 0, height: 0 };
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const p of points) {
    minX = Math.min(minX, p.x); maxX = Math.max(maxX, p.x);
    minY = Math.min(minY, p.y); maxY = Math.max(maxY, p.y);
  }
  return { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
}

// The axis-aligned box of a shape, without its stroke width. A text's
// rotation is ignored on purpose: hit tests rotate the pointer instead.
export function shapeBounds(shape) {
  if (RECT_KINDS.has(shape.kind)) {
    const r = shape.rect;
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  }
  if (SEGMENT_KINDS.has(shape.kind)) {
    const { start, end } = shape;
    return {
      x: Math.min(start.x, end.x),
      y: Math.min(start.y, end.y),
      width: Math.abs(end.x - start.x),
      height: Math.abs(end.y - start.y),
    };
  }
  if (POINT_KINDS.has(shape.kind)) return pointsBox(shape.points);
  return { x: 0, y: 0, width: 0, height: 0 };
}

// A point where the drawn shape certainly paints (the copy probe reads it).
export function shapeProbePoint(shape) {
  const r = shape.rect;
  switch (shape.kind) {
    case 'rect':
    case 'mosaic':
    case 'blur':
      return { x: r.x + r.width / 2, y: r.y };
    case 'ellipse':
      return { x: r.x + r.width, y: r.y + r.height / 2 };
    case 'line':
    case 'arrow':
      return { x: (shape.start.x + shape.end.x) / 2, y: (shape.start.y + shape.end.y) / 2 };
    case 'pen':
    case 'marker':
    case 'polyline': {
      const pts = shape.points ?? [];
      return pts.length ? { x: pts[pts.length - 1].x, y: pts[pts.length - 1].y } : { x: 0, y: 0 };
    }
    case 'text':
      return { x: r.x + 2, y: r.y + shape.fontSize / 2 };
    default:
      return { x: 0, y: 0 };
  }
}
