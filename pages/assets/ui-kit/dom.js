// The framework's drag-region attribute, the one the bridge script acts on:
// pressing on an element that carries it (outside buttons and fields) moves
// the window.
export const DRAG_REGION_ATTRIBUTE = 'data-tarvio-drag-region';
export const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' };
