import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { JSDOM } from 'jsdom';
import { describe, expect, it, vi } from 'vitest';

const html = readFileSync(join(import.meta.dirname, '../../print.html'), 'utf8');
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

function openPrint() {
  const dom = new JSDOM(html, { runScripts: 'dangerously' });
  const win = dom.window;
  win.print = vi.fn();
  return { win, shot: win.document.getElementById('shot') };
}

describe('print relay page', () => {
  it('holds one picture, no title and a single inline script', () => {
    const doc = new JSDOM(html).window.document;
    expect(doc.querySelectorAll('img')).toHaveLength(1);
    expect(doc.querySelector('img').id).toBe('shot');
    expect(doc.querySelector('img').alt).toBe('screenshot');
    expect(doc.querySelector('title')).toBeNull();
    const scripts = doc.querySelectorAll('script');
    expect(scripts).toHaveLength(1);
    expect(scripts[0].hasAttribute('src')).toBe(false);
  });

  it('loads the injected picture and prints once it has loaded', () => {
    const { win, shot } = openPrint();
    win.eval(`window.injectAndPrint && window.injectAndPrint(${JSON.stringify(PNG)});`);
    expect(shot.getAttribute('src')).toBe(PNG);
    expect(win.print).not.toHaveBeenCalled();
    shot.dispatchEvent(new win.Event('load'));
    expect(win.print).toHaveBeenCalledTimes(1);
  });

  it('a second call replaces the source and the handler; each load prints once', () => {
    const { win, shot } = openPrint();
    win.injectAndPrint(PNG);
    const first = shot.onload;
    win.injectAndPrint(`${PNG}#2`);
    expect(shot.onload).not.toBe(first);
    expect(shot.getAttribute('src')).toBe(`${PNG}#2`);
    shot.dispatchEvent(new win.Event('load'));
    expect(win.print).toHaveBeenCalledTimes(1);
  });
});
