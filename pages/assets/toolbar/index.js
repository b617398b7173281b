// The annotation module as pages take it: the model and renderer, the
// toolbar, the magnifier and the module's stylesheet.
import './toolbar.css';

export * from '../annotation/index.js';
export { AnnotationToolbar, ANNOTATION_TOOLS, MAIN_TOOLS, MORE_TOOLS } from './toolbar.js';
export { dragPosition, morePanelBelow, placeToolbar } from './placement.js';
export { formatColor } from './color.js';
export {
  MAGNIFIER_BOX, MAGNIFIER_CELLS, MAGNIFIER_HINTS, Magnifier, colorText, placeMagnifier, positionText,
} from './magnifier.js';
export { magnifierKeyAction, nextColorFormat } from './keyboard.js';
export { ENGLISH_TOOLBAR, fillText, toolTitle, toolbarStrings } from './strings.js';
