// An in-page colour picker for the toolbar's colour field. The native colour
// dialog would take the focus from the overlay, and the back end cancels a
// snip whose overlay loses the focus; so a click on the field opens this
// panel instead. A choice is written into the field and announced with an
// "input" event, which the toolbar already forwards as its colour callback.
export const SWATCHES = [
  '#ff3b30', '#ff9500', '#ffcc00', '#34c759', '#00c7be', '#007aff',
  '#5856d6', '#af52de', '#ff2d55', '#ffffff', '#8e8e93', '#000000',
];

const HEX = /^#[0-9a-f]{6}$/i;

export function normalizeHex(value) {
  const v = String(value ?? '').trim();
  const full = /^#?[0-9a-f]{3}$/i.test(v) ? `#${v.replace('#', '').split('').map((c) => c + c).join('')}` : v.startsWith('#') ? v : `#${v}`;
  return HEX.test(full) ? full.toLowerCase() : null;
}

export class InPageColorPicker {
  constructor(input, doc = input.ownerDocument) {
    this.input = input;
    this.doc = doc;
    this.panel = doc.createElement('div');
    this.panel.className = 'overlay-color-picker';
    this.panel.hidden = true;
    this.panel.setAttribute('role', 'dialog');
    for (const colour of SWATCHES) {
      const b = doc.createElement('button');
      b.type = 'button';
      b.className = 'overlay-color-swatch';
      b.dataset.color = colour;
      b.title = colour;
      b.style.background = colour;
      b.addEventListener('click', () => this.choose(colour));
      this.panel.appendChild(b);
    }
    this.field = doc.createElement('input');
    this.field.type = 'text';
    this.field.className = 'overlay-color-hex';
    this.field.spellcheck = false;
    this.field.maxLength = 7;
    this.field.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') {
        const hex = normalizeHex(this.field.value);
        if (hex) this.choose(hex);
      } else if (e.key === 'Escape') {
        this.close();
      }
    });
    this.panel.appendChild(this.field);
    this.panel.addEventListener('mousedown', (e) => e.stopPropagation());
    doc.body.appendChild(this.panel);

    input.addEventListener('click', (e) => {
      e.preventDefault();
      if (this.panel.hidden) this.open();
      else this.close();
    });
    doc.addEventListener('pointerdown', (e) => {
      if (this.panel.hidden || this.panel.contains(e.target) || e.target === input) return;
      this.close();
    }, true);
  }

  get isOpen() {
    return !this.panel.hidden;
  }

  open() {
    const box = this.input.getBoundingClientRect();
    this.field.value = this.input.value;
    this.panel.hidden = false;
    const width = this.panel.getBoundingClientRect().width;
    const viewport = this.doc.defaultView.innerWidth;
    this.panel.style.left = `${Math.max(4, Math.min(box.left, viewport - width - 4))}px`;
    this.panel.style.top = `${box.bottom + 6}px`;
  }

  close() {
    this.panel.hidden = true;
  }

  choose(colour) {
    this.input.value = colour;
    this.input.dispatchEvent(new Event('input', { bubbles: true }));
    this.close();
  }
}
