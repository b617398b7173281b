import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';

const html = readFileSync(join(import.meta.dirname, '../../scroll-shade/index.html'), 'utf8');

// Runs the page's own inline script for a query; the hole's placement.
function holeFor(search) {
  const dom = new JSDOM(html, { url: `http://127.0.0.1/scroll-shade/index.html${search}`, runScripts: 'dangerously' });
  const { left, top, width, height } = dom.window.document.getElementById('hole').style;
  const title = dom.window.document.title;
  dom.window.close();
  return { placed: { left, top, width, height }, title };
}

const unplaced = { left: '', top: '', width: '', height: '' };

describe('scroll shade hole', () => {
  it.each([
    ['?r=100,50,300,200', { left: '98px', top: '48px', width: '304px', height: '204px' }],
    ['?r=0,0,1920,1080', { left: '-2px', top: '-2px', width: '1924px', height: '1084px' }],
    ['?r=10.5,20.25,30,40', { left: '8.5px', top: '18.25px', width: '34px', height: '44px' }],
    ['', { left: '-2px', top: '-2px', width: '4px', height: '4px' }],
    ['?r=', { left: '-2px', top: '-2px', width: '4px', height: '4px' }],
    ['?r=1,2,3', unplaced],
    ['?r=1,2,3,4,5', unplaced],
    ['?r=1,2,x,4', unplaced],
    ['?r=1,2,Infinity,4', unplaced],
  ])('%s', (search, expected) => {
    expect(holeFor(search).placed).toEqual(expected);
  });

  it('is titled for the window list', () => {
    expect(holeFor('').title).toBe('Tarvio Scrolling Shade');
  });
});
