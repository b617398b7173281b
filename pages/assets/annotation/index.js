// Annotation model and renderer, shared by the overlay and the pin host.
export { SHAPE_KINDS, cloneShape, cloneShapes, shapeBounds, shapeProbePoint } from './shapes.js';
export { AnnotationHistory } from './history.js';
export { drawShape, drawShapes } from './draw.js';
export { arrowHeadLength, arrowHeadPoints } from './painters/line.js';
export { applyRegionEffects, blurRadius, effectRegion, mosaicBlockSize, supportsCanvasFilter } from './effects.js';
export {
  buildPixelProbe, canvasPixelReader, capturedPointerBounds, composeAnnotatedImage, composePinImage, drawCapturedPointer,
  pointInSelection, pointerSize, probePoints,
} from './output.js';
