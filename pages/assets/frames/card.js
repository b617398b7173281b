// Plain card frames: a thin aluminium rim, a dark bezel and an optional
// island or camera dot, sized from the viewBox width alone.
import { CUTOUT_OUTLINE, SCREEN_COLOR, circle, rect, ring, rr, svgDocument } from './svg.js';

// Half up, as every card measure is rounded.
const round = (v) => Math.floor(v + 0.5);

export function cardGeometry(aspect, V, cutout) {
  const rim = Math.max(5, round(0.007 * V));
  const bezel = round(0.022 * V);
  const outerRadius = round(0.026 * V);
  const d = V - 2 * (rim + bezel);
  const h = round(d / aspect);
  const screen = rr(rim + bezel, rim + bezel, d, h, round(0.014 * V));
  const outer = rr(rim, rim, V - 2 * rim, h + 2 * bezel, outerRadius);
  const inner = rr(rim * 2, rim * 2, outer.width - 2 * rim, outer.height - 2 * rim, outerRadius - rim);
  const viewBox = { width: V, height: outer.height + 2 * rim };
  let cutoutShape = null;
  if (cutout === 'island') {
    const l = round(0.22 * V);
    const f = round(0.28 * l);
    cutoutShape = { kind: 'island', x: round((V - l) / 2), y: screen.y + round(0.012 * viewBox.height), width: l, height: f, corner: round(f / 2) };
  } else if (cutout === 'dot') {
    cutoutShape = { kind: 'dot', cx: round(V / 2), cy: screen.y + round(0.014 * viewBox.height), radius: round(0.016 * V) };
  }
  return { rim, bezel, outerRadius, screen, outer, inner, viewBox, cutout: cutoutShape };
}

function cutoutSvg(c) {
  if (!c) return '';
  const paint = `fill="${SCREEN_COLOR}" stroke="${CUTOUT_OUTLINE}" stroke-width="2"`;
  if (c.kind === 'island') return rect(c.x, c.y, c.width, c.height, c.corner, paint);
  return circle(c.cx, c.cy, c.radius, SCREEN_COLOR).replace('/>', ` stroke="${CUTOUT_OUTLINE}" stroke-width="2"/>`);
}

export function makeCardFrame(id, caption, aspect, V, cutout = null) {
  const g = cardGeometry(aspect, V, cutout);
  return {
    id,
    name: { en: caption, 'zh-CN': caption },
    caption: { en: caption },
    viewBox: g.viewBox,
    screen: { ...g.screen },
    svg: svgDocument(g.viewBox.width, g.viewBox.height, [
      ring(g.outer, g.inner, 'url(#alu-body)'),
      ring(g.inner, g.screen, SCREEN_COLOR),
      cutoutSvg(g.cutout),
    ]),
  };
}
