// SPDX-License-Identifier: MIT
// A short note beside the pointer that fades after a while: tells the user
// why a gesture did nothing (opacity on a screen that cannot blend).
export const HINT_MS = 3000;

export class PinHint {
  // onChange(): after the note appeared or went (its box is an overlay).
  constructor(doc, onChange = () => {}) {
    this.win = doc.defaultView;
    this.onChange = onChange;
    this.el = doc.createElement('div');
    this.el.className = 'pin-hint';
    this.el.setAttribute('role', 'status');
    this.el.hidden = true;
    doc.body.appendChild(this.el);
    this.timer = null;
  }

  // Shows text near page point (x, y), kept inside the window.
  show(text, x, y) {
    this.el.textContent = text;
    this.el.hidden = false;
    const w = this.el.offsetWidth;
    const h = this.el.offsetHeight;
    this.el.style.left = `${Math.max(4, Math.min(x + 12, this.win.innerWidth - w - 4))}px`;
    this.el.style.top = `${Math.max(4, Math.min(y + 16, this.win.innerHeight - h - 4))}px`;
    this.win.clearTimeout(this.timer);
    this.timer = this.win.setTimeout(() => this.hide(), HINT_MS);
    this.onChange();
  }

  hide() {
    this.win.clearTimeout(this.timer);
    this.timer = null;
    if (this.el.hidden) return;
    this.el.hidden = true;
    this.onChange();
  }
}
