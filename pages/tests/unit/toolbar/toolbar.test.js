import { afterEach, describe, expect, it, vi } from 'vitest';
import { AnnotationToolbar, ENGLISH_TOOLBAR, placeToolbar } from '../../../assets/toolbar/index.js';

const base = () => ({
  onTool: vi.fn(), onColor: vi.fn(), onWidth: vi.fn(), onOpacity: vi.fn(),
  onUndo: vi.fn(), onRedo: vi.fn(), onClear: vi.fn(),
});
const finishing = () => ({
  onScrollCapture: vi.fn(), onScanQrcode: vi.fn(), onOcrText: vi.fn(), onToggleFrame: vi.fn(),
  onCopy: vi.fn(), onSave: vi.fn(), onPrint: vi.fn(),
});

function box(el, rect) {
  el.getBoundingClientRect = () => ({ left: 0, top: 0, width: 0, height: 0, right: 0, bottom: 0, ...rect });
}

const made = [];
function makeToolbar(callbacks, rootId) {
  const t = new AnnotationToolbar(callbacks, ENGLISH_TOOLBAR, rootId);
  made.push(t);
  return t;
}

afterEach(() => {
  while (made.length) made.pop().dispose();
  document.body.replaceChildren();
});

describe('placeToolbar', () => {
  it.each([
    ['above the anchor', { left: 300, top: 400 }, 1920, 600, { left: 300, top: 352 }],
    ['near the top edge', { left: 300, top: 30 }, 1920, 600, { left: 300, top: 8 }],
    ['near the right edge', { left: 1900, top: 400 }, 1920, 600, { left: 1312, top: 352 }],
    ['left of the viewport', { left: -50, top: 400 }, 1920, 600, { left: 8, top: 352 }],
    ['wider than the viewport', { left: 500, top: 400 }, 400, 600, { left: 8, top: 352 }],
  ])('%s', (_, anchor, vw, tw, expected) => expect(placeToolbar(anchor, vw, tw)).toEqual(expected));
});

describe('AnnotationToolbar', () => {
  it('builds the children in order with their titles', () => {
    const t = makeToolbar({ ...base(), ...finishing() });
    const root = t.root;
    expect(root.parentElement).toBe(document.body);
    expect([root.id, root.className, root.hidden, root.getAttribute('role'), root.getAttribute('aria-label')])
      .toEqual(['annotation-toolbar', 'annotation-toolbar', true, 'toolbar', 'Annotation toolbar']);
    const kids = [...root.children].map((el) => el.dataset.tool ?? el.dataset.action ?? el.className ?? el.tagName);
    expect(kids).toEqual([
      'toolbar-drag-handle', 'select', 'rect', 'ellipse', 'arrow', 'pen', 'marker', 'mosaic', 'text', 'toolbar-more-wrap',
      'toolbar-divider', '', '', '', 'undo', 'redo', 'clear', 'toolbar-divider',
      'scroll', 'qr', 'ocr', 'frame', 'copy', 'save', 'print',
    ]);
    expect(root.firstChild.textContent).toBe('\u22EE\u22EE');
    const rectButton = t.toolButtons.rect;
    expect([rectButton.type, rectButton.title, rectButton.getAttribute('aria-label')]).toEqual(['button', 'Rectangle tool', 'Rectangle tool']);
    expect([...t.morePanel.children].map((b) => [b.className, b.dataset.tool, b.textContent]))
      .toEqual([['toolbar-more-item', 'line', 'Line'], ['toolbar-more-item', 'polyline', 'Polyline'],
        ['toolbar-more-item', 'blur', 'Blur'], ['toolbar-more-item', 'eraser', 'Eraser']]);
    const copy = root.querySelector('[data-action="copy"]');
    expect([copy.className, copy.title, copy.textContent]).toEqual(['primary', 'Copy selection (Enter)', 'Copy']);
    expect(root.querySelector('[data-action="save"]').title).toBe('Save image (Ctrl+S)');
    expect(root.querySelector('[data-action="print"]').title).toBe('Print image (Ctrl+P)');
    expect(root.querySelector('[data-action="frame"]').getAttribute('aria-pressed')).toBe('false');
    expect([t.widthInput.min, t.widthInput.max, t.widthInput.step, t.widthInput.value]).toEqual(['1', '32', '1', '4']);
    expect([t.opacityInput.min, t.opacityInput.max, t.opacityInput.step, t.opacityInput.value]).toEqual(['0.1', '1', '0.05', '1']);
    expect(t.colorInput.value).toBe('#ff3b30');
    expect(root.querySelectorAll('svg[aria-hidden="true"]').length).toBe(root.querySelectorAll('svg').length);
  });

  it.each([
    ['no finishing callbacks', {}, true, []],
    ['only qr and ocr', { onScanQrcode: vi.fn(), onOcrText: vi.fn() }, true, ['qr', 'ocr']],
    ['save alone', { onSave: vi.fn() }, false, ['save']],
    ['scroll alone', { onScrollCapture: vi.fn() }, false, ['scroll']],
  ])('with %s the finishing divider hidden is %s', (_, extra, dividerHidden, shown) => {
    const t = makeToolbar({ ...base(), ...extra });
    expect(t.finishDivider.hidden).toBe(dividerHidden);
    const visible = ['scroll', 'qr', 'ocr', 'frame', 'copy', 'save', 'print'].filter((a) => !t.actionButtons[a].hidden);
    expect(visible).toEqual(shown);
  });

  it('reuses an existing division of its id, emptied, and replaces other elements', () => {
    const div = document.createElement('div');
    div.id = 'annotation-toolbar-p1';
    div.append(document.createElement('p'));
    document.body.append(div);
    const t = makeToolbar(base(), 'annotation-toolbar-p1');
    expect(t.root).toBe(div);
    expect(div.querySelector('p')).toBeNull();
    const span = document.createElement('span');
    span.id = 'annotation-toolbar-p2';
    document.body.append(span);
    expect(makeToolbar(base(), 'annotation-toolbar-p2').root).not.toBe(span);
  });

  it('reports choices through its callbacks', () => {
    const cb = { ...base(), ...finishing() };
    const t = makeToolbar(cb);
    t.toolButtons.ellipse.click();
    t.widthInput.value = '';
    t.widthInput.dispatchEvent(new Event('change'));
    t.opacityInput.value = '0.5';
    t.opacityInput.dispatchEvent(new Event('input'));
    t.colorInput.value = '#00ff00';
    t.colorInput.dispatchEvent(new Event('input'));
    for (const a of ['undo', 'redo', 'clear', 'copy', 'save', 'print', 'scroll', 'qr', 'ocr', 'frame']) t.actionButtons[a].click();
    expect(cb.onTool).toHaveBeenCalledWith('ellipse');
    expect(cb.onWidth).toHaveBeenCalledWith(0);
    expect(cb.onOpacity).toHaveBeenCalledWith(0.5);
    expect(cb.onColor).toHaveBeenCalledWith('#00ff00');
    for (const name of ['onUndo', 'onRedo', 'onClear', 'onCopy', 'onSave', 'onPrint', 'onScrollCapture', 'onScanQrcode', 'onOcrText', 'onToggleFrame']) {
      expect(cb[name]).toHaveBeenCalledTimes(1);
    }
  });

  it('places itself on the first show only and keeps a dragged position', () => {
    const t = makeToolbar(base());
    box(t.root, { width: 600 });
    window.innerWidth = 1920;
    t.show({ left: 1900, top: 30, width: 10, height: 10 });
    expect([t.root.hidden, t.root.style.left, t.root.style.top]).toEqual([false, '1312px', '8px']);
    t.show({ left: 100, top: 500 });
    expect(t.root.style.left).toBe('1312px');

    box(t.root, { left: 1312, top: 8, width: 600 });
    t.dragHandle.dispatchEvent(new MouseEvent('pointerdown', { clientX: 1320, clientY: 12, cancelable: true, bubbles: true }));
    document.dispatchEvent(new MouseEvent('pointermove', { clientX: 1000, clientY: 2 }));
    expect([t.root.style.left, t.root.style.top]).toEqual(['992px', '0px']);
    document.dispatchEvent(new MouseEvent('pointermove', { clientX: 2500, clientY: 3000 }));
    expect([t.root.style.left, t.root.style.top]).toEqual(['2492px', '2996px']);
    document.dispatchEvent(new MouseEvent('pointerup'));
    document.dispatchEvent(new MouseEvent('pointermove', { clientX: 0, clientY: 0 }));
    t.hide();
    t.show({ left: 10, top: 300 });
    expect([t.root.style.left, t.root.style.top]).toEqual(['2492px', '2996px']);
  });

  it.each([[100, true], [189, true], [190, false], [400, false]])('opens the more panel below when its button is at top %i: %s', (top, below) => {
    const t = makeToolbar(base());
    box(t.moreButton, { top });
    t.moreButton.click();
    expect([t.moreOpen, t.morePanel.classList.contains('is-open'), t.morePanel.classList.contains('below')]).toEqual([true, true, below]);
    expect(t.moreButton.getAttribute('aria-expanded')).toBe('true');
    t.moreButton.click();
    expect([t.moreOpen, t.morePanel.className, t.moreButton.getAttribute('aria-expanded')]).toEqual([false, 'toolbar-more', 'false']);
  });

  it('closes the more panel on a tool choice, an outside press and hide', () => {
    const cb = base();
    const t = makeToolbar(cb);
    t.setMoreOpen(true);
    t.toolButtons.polyline.click();
    expect(cb.onTool).toHaveBeenCalledWith('polyline');
    expect(t.moreOpen).toBe(false);
    t.setMoreOpen(true);
    t.morePanel.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
    expect(t.moreOpen).toBe(true);
    document.body.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
    expect(t.moreOpen).toBe(false);
    t.toggleMore();
    t.hide();
    expect([t.moreOpen, t.root.hidden]).toEqual([false, true]);
  });

  it('reflects the state it is given', () => {
    const t = makeToolbar({ ...base(), ...finishing() });
    t.update({ tool: 'blur', color: '#123456', width: 9, opacity: 0.35, canUndo: true, canRedo: false, frameOn: true });
    const pressed = Object.entries(t.toolButtons).filter(([, b]) => b.getAttribute('aria-pressed') === 'true').map(([k]) => k);
    expect(pressed).toEqual(['blur']);
    expect(t.toolButtons.blur.classList.contains('active')).toBe(true);
    expect(t.moreButton.classList.contains('active')).toBe(true);
    expect([t.colorInput.value, t.widthInput.value, t.opacityInput.value]).toEqual(['#123456', '9', '0.35']);
    expect([t.actionButtons.undo.disabled, t.actionButtons.redo.disabled]).toEqual([false, true]);
    expect(t.actionButtons.frame.getAttribute('aria-pressed')).toBe('true');
    t.update({ tool: 'rect', canUndo: false, canRedo: true, frameOn: false });
    expect(t.moreButton.classList.contains('active')).toBe(false);
    expect(t.toolButtons.blur.getAttribute('aria-pressed')).toBe('false');
    expect([t.actionButtons.undo.disabled, t.actionButtons.redo.disabled]).toEqual([true, false]);
    expect(t.actionButtons.frame.classList.contains('active')).toBe(false);
    t.setWidth(17);
    expect(t.widthInput.value).toBe('17');
  });
});
