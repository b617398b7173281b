// The pin editor under jsdom: pointer gestures through the layer's box,
// live commit, and destroy().
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PinAnnotationEditor } from '../../../assets/annotation/pin-editor.js';

let canvas;
let events;
let editor;

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  canvas = document.createElement('canvas');
  canvas.width = 200;
  canvas.height = 100;
  // shown at half size: layer pixels are twice the client pixels
  canvas.getBoundingClientRect = () => ({ left: 10, top: 20, right: 110, bottom: 70, width: 100, height: 50 });
  document.body.appendChild(canvas);
  events = [];
  editor = new PinAnnotationEditor(canvas, new Image(), null, { debug: (n, d) => events.push([n, d]), changed: () => events.push(['changed']) },
    { renderBaseImage: false, toolbarId: 'annotation-toolbar-p1' });
});

afterEach(() => {
  editor.destroy();
  canvas.remove();
  vi.restoreAllMocks();
});

const mouse = (type, x, y) => document.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true }));
const tool = (name) => document.querySelector(`#annotation-toolbar-p1 [data-tool="${name}"]`).click();

describe('PinAnnotationEditor', () => {
  it('ignores presses until annotation mode is on', () => {
    tool('rect');
    mouse('mousedown', 20, 30);
    mouse('mousemove', 40, 40);
    mouse('mouseup', 40, 40);
    expect(editor.state()).toEqual({ annotationCount: 0, annotationKinds: [], annotationActive: false });
  });

  it('a drag enters the store live, one shape per gesture; a 1 × 50 rectangle is kept', () => {
    editor.setActive(true);
    tool('rect');
    mouse('mousedown', 35, 45); // layer (50, 50)
    mouse('mousemove', 35.5, 45.5); // layer (51, 51)
    expect(editor.state().annotationCount).toBe(0); // still under 2 px
    mouse('mousemove', 20, 60); // layer (20, 80)
    expect(editor.state().annotationCount).toBe(1);
    mouse('mousemove', 20, 60.5);
    mouse('mouseup', 20, 60.5);
    mouse('click', 20, 60.5); // a second release event ends nothing more
    expect(editor.state()).toEqual({ annotationCount: 1, annotationKinds: ['rect'], annotationActive: true });
    expect(editor.history.shapes[0].rect).toEqual({ x: 20, y: 50, width: 30, height: 31 });
    expect(events.filter(([n]) => n === 'pin-annotation-commit')).toEqual([['pin-annotation-commit', { kind: 'rect', count: 1 }]]);
    editor.history.undo();
    expect(editor.state().annotationCount).toBe(0);

    mouse('mousedown', 60, 30);
    mouse('mousemove', 60.5, 55);
    mouse('mouseup', 60.5, 55);
    expect(editor.state().annotationKinds).toEqual(['rect']);
    expect(editor.history.shapes[0].rect.width).toBe(1);
  });

  it('a drag released over its toolbar ends there and keeps the shape', () => {
    editor.setActive(true);
    tool('rect');
    mouse('mousedown', 20, 30); // layer (20, 20)
    mouse('mousemove', 60, 60); // layer (100, 80)
    const button = document.querySelector('#annotation-toolbar-p1 [data-tool="ellipse"]');
    button.dispatchEvent(new MouseEvent('mouseup', { clientX: 60, clientY: 60, button: 0, bubbles: true }));
    mouse('mousemove', 100, 65);
    expect(editor.state().annotationKinds).toEqual(['rect']);
    expect(editor.history.shapes[0].rect).toEqual({ x: 20, y: 20, width: 80, height: 60 });
  });

  it('the polyline tool draws a freehand pen stroke', () => {
    editor.setActive(true);
    tool('polyline');
    mouse('mousedown', 20, 30);
    mouse('mousemove', 25, 32);
    mouse('mousemove', 30, 35);
    mouse('mouseup', 30, 35);
    expect(editor.state().annotationKinds).toEqual(['pen']);
  });

  it('a press it takes has its default cancelled, so a text box it opens keeps the focus', () => {
    const press = (target, x, y) => {
      const e = new MouseEvent('mousedown', { clientX: x, clientY: y, button: 0, bubbles: true, cancelable: true });
      target.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(press(document.body, 20, 30)).toBe(false); // annotation mode off
    editor.setActive(true);
    tool('text');
    expect(press(document.body, 20, 30)).toBe(true);
    const box = document.querySelector('.annotation-text-editor');
    expect(document.activeElement).toBe(box);
    expect([box.placeholder, box.getAttribute('aria-label')]).toEqual(['Enter text', 'Annotation text']);
    expect(press(box, 25, 35)).toBe(false); // inside the box: the box's own press
    expect(press(document.querySelector('#annotation-toolbar-p1 [data-tool="rect"]'), 0, 0)).toBe(false);
  });

  it('a host mapping replaces the box mapping for points and text sizes', () => {
    editor.destroy();
    editor = new PinAnnotationEditor(canvas, new Image(), null, {}, {
      toolbarId: 'annotation-toolbar-p1', mapPoint: (x, y) => ({ x: y, y: x }), layerScale: () => ({ x: 3, y: 3 }),
    });
    editor.setActive(true);
    tool('rect');
    mouse('mousedown', 10, 20);
    mouse('mousemove', 40, 60);
    mouse('mouseup', 40, 60);
    expect(editor.history.shapes[0].rect).toEqual({ x: 20, y: 10, width: 40, height: 30 });
  });

  it('turning the mode on again shows the toolbar at the layer where it is now', () => {
    const bar = document.getElementById('annotation-toolbar-p1');
    editor.setActive(true);
    const first = [bar.style.left, bar.style.top];
    canvas.getBoundingClientRect = () => ({ left: 300, top: 400, right: 400, bottom: 450, width: 100, height: 50 });
    editor.setActive(false);
    editor.setActive(true);
    expect(first).toEqual(['10px', '8px']);
    expect([bar.style.left, bar.style.top]).toEqual(['300px', '352px']);
  });

  it('destroy removes the toolbar and stops listening', () => {
    editor.setActive(true);
    tool('ellipse');
    editor.destroy();
    expect(document.getElementById('annotation-toolbar-p1')).toBeNull();
    mouse('mousedown', 20, 30);
    mouse('mousemove', 60, 60);
    mouse('mouseup', 60, 60);
    expect(editor.state().annotationCount).toBe(0);
  });
});
