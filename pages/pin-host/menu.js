// SPDX-License-Identifier: MIT
// The context menu of a pin. It lives in the body, above every pin, and
// closes on a press outside it, on Escape (taken before any other key
// handler, so the pin sees no Escape) and when the window loses focus.
import { placeMenu } from './geometry.js';

// Entries in order: catalogue key (group pinMenu), key hint.
export const pinMenuItems = Object.freeze([
  { key: 'rotateCw', hint: '1' },
  { key: 'rotateCcw', hint: '2' },
  { key: 'flipX', hint: '3' },
  { key: 'flipY', hint: '4' },
  { key: 'thumbnail', hint: null },
  { key: 'replace', hint: 'Ctrl+V' },
  { key: 'copy', hint: 'Ctrl+C' },
  { key: 'save', hint: 'Ctrl+S' },
  { key: 'close', hint: 'Esc', danger: true, separatorBefore: true },
]);

export class PinMenu {
  // onChange(open): after the menu opens or closes (the page reports it).
  constructor(doc, onChange = () => {}) {
    this.doc = doc;
    this.onChange = onChange;
    this.win = doc.defaultView;
    this.isOpen = false;
    this.root = doc.createElement('div');
    this.root.className = 'pin-menu';
    this.root.setAttribute('role', 'menu');
    this.root.hidden = true;
    doc.body.appendChild(this.root);
    this.#listen();
  }

  #listen() {
    // A press on an entry reaches no other handler and keeps the focus where
    // it was, so the pin's keys still work after the menu.
    this.root.addEventListener('mousedown', (e) => {
      e.stopPropagation();
      e.preventDefault();
    });
    this.doc.addEventListener('mousedown', (e) => {
      if (this.isOpen && !this.root.contains(e.target)) this.close();
    }, true);
    this.win.addEventListener('keydown', (e) => {
      if (!this.isOpen || e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      this.close();
    }, true);
    this.win.addEventListener('blur', () => this.close());
  }

  // texts: the pinMenu group of the page's language; choose(key) runs an entry.
  open(x, y, texts, choose) {
    const doc = this.doc;
    this.root.setAttribute('aria-label', texts.menuAria ?? '');
    const rows = [];
    for (const item of pinMenuItems) {
      if (item.separatorBefore) {
        const sep = doc.createElement('div');
        sep.className = 'pin-menu-sep';
        sep.setAttribute('role', 'separator');
        rows.push(sep);
      }
      const button = doc.createElement('button');
      button.type = 'button';
      button.setAttribute('role', 'menuitem');
      button.dataset.key = item.key;
      if (item.danger) button.className = 'danger';
      const label = doc.createElement('span');
      label.textContent = texts[item.key] ?? item.key;
      button.appendChild(label);
      if (item.hint) {
        const kbd = doc.createElement('kbd');
        kbd.textContent = item.hint;
        button.appendChild(kbd);
      }
      button.addEventListener('click', () => {
        this.close();
        choose(item.key);
      });
      rows.push(button);
    }
    this.root.replaceChildren(...rows);
    this.root.hidden = false;
    this.isOpen = true;
    const box = this.root.getBoundingClientRect();
    const { left, top } = placeMenu(x, y, box.width, box.height, this.win.innerWidth, this.win.innerHeight);
    this.root.style.left = `${left}px`;
    this.root.style.top = `${top}px`;
    this.onChange(true);
  }

  // Where the open menu and each entry lie, in page pixels (the page
  // reports it when the menu opens).
  layout() {
    const box = (el) => el.getBoundingClientRect();
    const r = box(this.root);
    return {
      x: r.left, y: r.top, width: r.width, height: r.height,
      entries: [...this.root.querySelectorAll('button')].map((b) => {
        const e = box(b);
        return { key: b.dataset.key, x: e.left, y: e.top, width: e.width, height: e.height };
      }),
    };
  }

  close() {
    if (!this.isOpen) return;
    this.isOpen = false;
    this.root.hidden = true;
    this.onChange(false);
  }
}
