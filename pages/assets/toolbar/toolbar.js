// The floating annotation toolbar. It knows nothing of shapes: it shows the
// state it is given and reports choices through callbacks. One per editor,
// built once and kept for the life of the page.
import { createIcon } from './icons.js';
import { dragPosition, morePanelBelow, placeToolbar } from './placement.js';
import { ENGLISH_TOOLBAR, toolTitle } from './strings.js';

export const MAIN_TOOLS = ['select', 'rect', 'ellipse', 'arrow', 'pen', 'marker', 'mosaic', 'text'];
export const MORE_TOOLS = ['line', 'polyline', 'blur', 'eraser'];
export const ANNOTATION_TOOLS = [...MAIN_TOOLS, ...MORE_TOOLS];

// Finishing buttons in order: [action, icon, callback, title key].
const FINISHING = [
  ['scroll', 'scroll', 'onScrollCapture', 'scrollTitle'],
  ['qr', 'qr', 'onScanQrcode', 'qrTitle'],
  ['ocr', 'ocr', 'onOcrText', 'ocrTitle'],
  ['frame', 'frame', 'onToggleFrame', 'frameTitle'],
  ['copy', 'copy', 'onCopy', 'copyTitle'],
  ['save', 'save', 'onSave', 'saveTitle'],
  ['print', 'print', 'onPrint', 'printTitle'],
];
const DIVIDER_CALLBACKS = ['onCopy', 'onSave', 'onPrint', 'onScrollCapture'];

const px = (v) => `${v}px`;

export class AnnotationToolbar {
  constructor(callbacks, strings = ENGLISH_TOOLBAR, rootId = 'annotation-toolbar') {
    this.callbacks = callbacks;
    this.strings = strings;
    this.toolButtons = {};
    this.actionButtons = {};
    this.moreOpen = false;
    this.dragOrigin = null;

    const doc = document;
    this.doc = doc;
    const existing = doc.getElementById(rootId);
    const reuse = existing instanceof HTMLDivElement;
    this.root = reuse ? existing : doc.createElement('div');
    this.root.id = rootId;
    this.root.classList.add('annotation-toolbar');
    this.root.hidden = true;
    this.root.setAttribute('role', 'toolbar');
    this.root.setAttribute('aria-label', strings.rootAria ?? '');
    this.root.replaceChildren();
    this.#build();
    this.#listen();
    if (!reuse) doc.body.appendChild(this.root);
  }

  #el(tag, className) {
    const el = this.doc.createElement(tag);
    if (className) el.className = className;
    return el;
  }

  #button(icon, title, attrs = {}) {
    const b = this.#el('button');
    b.type = 'button';
    b.title = title;
    b.setAttribute('aria-label', title);
    for (const [k, v] of Object.entries(attrs)) b.setAttribute(k, v);
    b.appendChild(createIcon(this.doc, icon));
    return b;
  }

  #toolButton(tool, className) {
    const b = this.#button(tool, toolTitle(this.strings, tool), { 'data-tool': tool, 'aria-pressed': 'false' });
    if (className) b.className = className;
    b.addEventListener('click', () => {
      this.callbacks.onTool?.(tool);
      if (MORE_TOOLS.includes(tool)) this.setMoreOpen(false);
    });
    this.toolButtons[tool] = b;
    return b;
  }

  #divider() {
    const d = this.#el('span', 'toolbar-divider');
    d.setAttribute('aria-hidden', 'true');
    return d;
  }

  #build() {
    const s = this.strings;
    const cb = this.callbacks;
    const root = this.root;

    const handle = this.#el('span', 'toolbar-drag-handle');
    handle.textContent = '\u22EE\u22EE';
    handle.title = s.drag ?? '';
    handle.setAttribute('aria-label', s.drag ?? '');
    this.dragHandle = handle;
    root.appendChild(handle);

    for (const tool of MAIN_TOOLS) root.appendChild(this.#toolButton(tool));

    const wrap = this.#el('span', 'toolbar-more-wrap');
    this.moreButton = this.#button('more', s.more ?? '', {
      'data-action': 'more', 'aria-haspopup': 'true', 'aria-expanded': 'false',
    });
    this.moreButton.addEventListener('click', () => this.toggleMore());
    this.morePanel = this.#el('div', 'toolbar-more');
    for (const tool of MORE_TOOLS) {
      const item = this.#toolButton(tool, 'toolbar-more-item');
      item.append(this.doc.createTextNode(s.tools?.[tool] ?? tool));
      this.morePanel.appendChild(item);
    }
    wrap.append(this.moreButton, this.morePanel);
    root.appendChild(wrap);

    root.appendChild(this.#divider());

    const colorLabel = this.#el('label');
    colorLabel.title = s.color ?? '';
    colorLabel.setAttribute('aria-label', s.color ?? '');
    this.colorInput = this.#el('input');
    this.colorInput.type = 'color';
    this.colorInput.value = '#ff3b30';
    this.colorInput.addEventListener('input', () => cb.onColor?.(this.colorInput.value));
    colorLabel.appendChild(this.colorInput);
    root.appendChild(colorLabel);

    const widthLabel = this.#el('label');
    widthLabel.title = s.width ?? '';
    widthLabel.appendChild(createIcon(this.doc, 'width'));
    this.widthInput = this.#el('input', 'toolbar-number');
    Object.assign(this.widthInput, { type: 'number', min: '1', max: '32', step: '1', value: '4' });
    this.widthInput.setAttribute('aria-label', s.width ?? '');
    this.widthInput.addEventListener('change', () => cb.onWidth?.(Number(this.widthInput.value)));
    widthLabel.appendChild(this.widthInput);
    root.appendChild(widthLabel);

    const opacityLabel = this.#el('label');
    opacityLabel.title = s.opacity ?? '';
    opacityLabel.appendChild(createIcon(this.doc, 'opacity'));
    this.opacityInput = this.#el('input', 'toolbar-opacity');
    Object.assign(this.opacityInput, { type: 'range', min: '0.1', max: '1', step: '0.05', value: '1' });
    this.opacityInput.setAttribute('aria-label', s.opacity ?? '');
    this.opacityInput.addEventListener('input', () => cb.onOpacity?.(Number(this.opacityInput.value)));
    opacityLabel.appendChild(this.opacityInput);
    root.appendChild(opacityLabel);

    for (const [action, key, callback] of [['undo', 'undo', 'onUndo'], ['redo', 'redo', 'onRedo'], ['clear', 'clearTitle', 'onClear']]) {
      const b = this.#button(action, s[key] ?? '', { 'data-action': action });
      b.addEventListener('click', () => cb[callback]?.());
      this.actionButtons[action] = b;
      root.appendChild(b);
    }

    const finishDivider = this.#divider();
    finishDivider.hidden = !DIVIDER_CALLBACKS.some((name) => typeof cb[name] === 'function');
    this.finishDivider = finishDivider;
    root.appendChild(finishDivider);

    for (const [action, icon, callback, titleKey] of FINISHING) {
      const b = this.#button(icon, s[titleKey] ?? '', { 'data-action': action });
      if (action === 'frame') b.setAttribute('aria-pressed', 'false');
      if (action === 'copy') {
        b.classList.add('primary');
        b.append(this.doc.createTextNode(s.copyLabel ?? ''));
      }
      b.hidden = typeof cb[callback] !== 'function';
      b.addEventListener('click', () => cb[callback]?.());
      this.actionButtons[action] = b;
      root.appendChild(b);
    }
  }

  #listen() {
    const doc = this.doc;
    this.listening = new AbortController();
    const opts = { signal: this.listening.signal };
    this.dragHandle.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      const box = this.root.getBoundingClientRect();
      this.dragOrigin = { x: e.clientX, y: e.clientY, left: box.left, top: box.top };
    });
    doc.addEventListener('pointerdown', (e) => {
      if (!this.moreOpen) return;
      const t = e.target;
      if (this.morePanel.contains(t) || this.moreButton.contains(t)) return;
      this.setMoreOpen(false);
    }, { capture: true, signal: this.listening.signal });
    doc.addEventListener('pointermove', (e) => {
      if (!this.dragOrigin) return;
      const { left, top } = dragPosition(this.dragOrigin, { x: e.clientX, y: e.clientY });
      this.root.style.left = px(left);
      this.root.style.top = px(top);
    }, opts);
    doc.addEventListener('pointerup', () => { this.dragOrigin = null; }, opts);
  }

  show(anchor) {
    this.root.hidden = false;
    if (this.root.style.left === '' && this.root.style.top === '') {
      const width = this.root.getBoundingClientRect().width;
      const viewport = this.doc.defaultView?.innerWidth ?? 0;
      const { left, top } = placeToolbar(anchor, viewport, width);
      this.root.style.left = px(left);
      this.root.style.top = px(top);
    }
  }

  // Drops the whole-page listeners; a pin's toolbar goes with its pin.
  dispose() {
    this.listening.abort();
    this.root.remove();
  }

  hide() {
    this.root.hidden = true;
    this.setMoreOpen(false);
  }

  update(state) {
    for (const [tool, button] of Object.entries(this.toolButtons)) {
      const on = tool === state.tool;
      button.classList.toggle('active', on);
      button.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
    this.moreButton.classList.toggle('active', MORE_TOOLS.includes(state.tool));
    if (state.color !== undefined) this.colorInput.value = state.color;
    if (state.width !== undefined) this.widthInput.value = String(state.width);
    if (state.opacity !== undefined) this.opacityInput.value = String(state.opacity);
    this.actionButtons.undo.disabled = !state.canUndo;
    this.actionButtons.redo.disabled = !state.canRedo;
    const frame = this.actionButtons.frame;
    frame.classList.toggle('active', !!state.frameOn);
    frame.setAttribute('aria-pressed', state.frameOn ? 'true' : 'false');
  }

  setWidth(value) {
    this.widthInput.value = String(value);
  }

  toggleMore() {
    this.setMoreOpen(!this.moreOpen);
  }

  setMoreOpen(open) {
    this.moreOpen = !!open;
    this.moreButton.setAttribute('aria-expanded', this.moreOpen ? 'true' : 'false');
    if (this.moreOpen) {
      this.morePanel.classList.add('is-open');
      const below = morePanelBelow(this.moreButton.getBoundingClientRect().top);
      this.morePanel.classList.toggle('below', below);
    } else {
      this.morePanel.classList.remove('is-open', 'below');
    }
  }
}
