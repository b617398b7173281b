// The nine device frames, in the order the preferences page shows them.
import { makeCardFrame } from './card.js';
import { macbookSvg, monitorSvg, phoneSvg } from './svg.js';

export { SCREEN_COLOR } from './svg.js';
export const CAPTION_COLOR = '#8a93a2';
export const CAPTION_FAMILY = '"Segoe UI", "Microsoft YaHei", "PingFang SC", system-ui, sans-serif';
export const CAPTION_BAND_RATIO = 0.085;
export const MAX_FRAMED_SIDE = 8192;
export const DEFAULT_FRAME_ID = 'macbook';

const allLanguages = (text) => ({ en: text, 'zh-CN': text, de: text, ja: text, es: text });

export const DEVICE_FRAMES = Object.freeze([
  {
    id: 'macbook',
    name: allLanguages('MacBook'),
    caption: { en: 'MacBook Pro' },
    viewBox: { width: 1280, height: 780 },
    screen: { x: 116, y: 44, width: 1048, height: 652, radius: 12 },
    svg: macbookSvg(),
  },
  {
    id: 'monitor',
    name: { en: 'Monitor', 'zh-CN': '显示器', de: 'Monitor', ja: 'モニター', es: 'Monitor' },
    viewBox: { width: 1280, height: 880 },
    screen: { x: 66, y: 46, width: 1148, height: 620, radius: 10 },
    svg: monitorSvg(),
  },
  {
    id: 'phone',
    name: { en: 'Phone', 'zh-CN': '手机', de: 'Smartphone', ja: 'スマートフォン', es: 'Teléfono' },
    viewBox: { width: 620, height: 1260 },
    screen: { x: 40, y: 40, width: 540, height: 1180, radius: 64 },
    svg: phoneSvg(),
  },
  makeCardFrame('card-macbook', 'MacBook', 16 / 10, 1280),
  makeCardFrame('card-macos', 'macOS', 16 / 10, 1280),
  makeCardFrame('card-windows', 'Windows 11', 16 / 9, 1280),
  makeCardFrame('card-iphone', 'iPhone', 9 / 19.5, 640, 'island'),
  makeCardFrame('card-android', 'Android', 9 / 19.5, 640, 'dot'),
  makeCardFrame('card-ipad', 'iPad', 4 / 3, 1180),
]);

export function findFrame(id) {
  if (!id) return null;
  return DEVICE_FRAMES.find((f) => f.id === id) ?? null;
}

export function frameDisplayName(frame, language) {
  return frame.name[language] ?? frame.name.en;
}

// The caption for a language, else the English caption, else the display
// name for the language.
export function frameCaption(frame, language) {
  return frame.caption?.[language] ?? frame.caption?.en ?? frameDisplayName(frame, language);
}
