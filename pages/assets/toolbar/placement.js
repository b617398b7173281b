// Where the toolbar goes the first time it is shown: left-aligned with the
// anchor, 48 px above it, kept 8 px inside the viewport's left, right and top.
export function placeToolbar(anchor, viewportWidth, toolbarWidth) {
  return {
    left: Math.max(8, Math.min(anchor.left, Math.max(8, viewportWidth - toolbarWidth - 8))),
    top: Math.max(8, anchor.top - 48),
  };
}

// A drag moves the toolbar by the pointer's travel; only the left and top
// edges are kept.
export function dragPosition(origin, pointer) {
  return {
    left: Math.max(0, origin.left + (pointer.x - origin.x)),
    top: Math.max(0, origin.top + (pointer.y - origin.y)),
  };
}

// The "more" panel opens below its button when the button is near the top.
export const MORE_BELOW_THRESHOLD = 190;
export const morePanelBelow = (buttonTop) => buttonTop < MORE_BELOW_THRESHOLD;
