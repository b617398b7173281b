// Frame shot for the overlay's copy, save and print: wrap the composed
// selection in the chosen frame (else "macbook"). Any failure is reported as
// "frame-compose-failed" and the plain image is used instead.
import { DEFAULT_FRAME_ID, findFrame } from './definitions.js';
import { composeFramedImage, loadFrameImage } from './compose.js';

export async function frameShot(image, frameId, language, report, deps = {}) {
  const load = deps.loadFrameImage ?? loadFrameImage;
  const compose = deps.composeFramedImage ?? composeFramedImage;
  const frame = findFrame(frameId) ?? findFrame(DEFAULT_FRAME_ID);
  if (!frame) return image;
  try {
    return compose(image, frame, await load(frame), language);
  } catch (error) {
    report?.('frame-compose-failed', { frame: frame.id, message: String(error?.message ?? error) });
    return image;
  }
}
