// The update offer dialog. This build never offers an update (see
// controller.js), so there is nothing to show until the updater branch
// replaces this component.
export function UpdateDialog() {
  return null;
}
