// Device frames: the frame table, their drawings, the layout rule and the
// composer of a framed image.
export {
  CAPTION_COLOR, CAPTION_FAMILY, DEFAULT_FRAME_ID, DEVICE_FRAMES, MAX_FRAMED_SIDE, SCREEN_COLOR,
  findFrame, frameCaption, frameDisplayName,
} from './definitions.js';
export { cardGeometry, makeCardFrame } from './card.js';
export { macbookSvg, monitorSvg, phoneSvg, roundedRectPath } from './svg.js';
export { frameLayout } from './layout.js';
export { composeFramedImage, frameDataUrl, loadFrameImage, roundedRect } from './compose.js';
export { frameShot } from './frame-shot.js';
