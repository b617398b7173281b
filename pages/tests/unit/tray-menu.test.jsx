import { JSDOM } from 'jsdom';
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { layoutHeight, startTrayMenu, trayIsDark, trayItems } from '../../tray-menu/app.jsx';
import { fakeBridge } from './fake-invoke.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const DEFAULT_SETTINGS = {
  language: 'en',
  theme: 'system',
  hotkeys: { snip: 'F1', pin: 'F3', togglePins: 'Shift+F3', toggleClickThrough: 'Alt+Shift+X' },
};

const pages = [];

// A fresh window per test with a controllable system colour scheme, a
// ResizeObserver the test can fire, and a settable menu height.
function openPage({ fixtures = { settings_get: DEFAULT_SETTINGS, update_version: '0.14.1' }, systemDark = false, bridge = true } = {}) {
  const dom = new JSDOM('<!doctype html><html lang="en-US"><body><div id="root"></div></body></html>', { pretendToBeVisual: true, runScripts: 'outside-only' });
  const win = dom.window;
  const media = { matches: systemDark, listeners: new Set() };
  win.matchMedia = () => ({
    get matches() { return media.matches; },
    addEventListener: (t, fn) => media.listeners.add(fn),
    removeEventListener: (t, fn) => media.listeners.delete(fn),
  });
  const observers = [];
  win.ResizeObserver = class {
    constructor(cb) { this.cb = cb; this.targets = []; observers.push(this); }
    observe(el) { this.targets.push(el); }
    disconnect() { this.targets = []; }
  };
  let height = 300.2;
  win.HTMLElement.prototype.getBoundingClientRect = function rect() {
    return { x: 0, y: 0, width: 292, height: this.classList.contains('qen-traymenu') ? height : 0, top: 0, left: 0, right: 292, bottom: height };
  };
  const fake = fakeBridge(fixtures);
  let started;
  act(() => { started = startTrayMenu({ win, bridge: bridge ? fake : null }); });
  const page = {
    win,
    doc: win.document,
    fake,
    started,
    $: (s) => win.document.querySelector(s),
    $$: (s) => [...win.document.querySelectorAll(s)],
    setHeight: (h) => { height = h; },
    fireResize: () => act(() => { for (const o of observers) if (o.targets.length) o.cb([]); }),
    systemChange: (dark) => act(() => { media.matches = dark; for (const fn of media.listeners) fn(); }),
    settle: async () => { for (let i = 0; i < 5; i += 1) await act(async () => {}); },
    close: () => { act(() => started.root.unmount()); win.close(); },
  };
  pages.push(page);
  return page;
}

afterEach(() => { while (pages.length) pages.pop().close(); });

const rows = (page) => page.$$('.qen-traymenu > div:not(.qen-traymenu-brand)').map((el) => (el.classList.contains('qen-traymenu-sep')
  ? 'sep'
  : [el.dataset.action, el.querySelector('.qen-traymenu-label').textContent, el.querySelector('.qen-traymenu-hotkey')?.textContent ?? null]));

describe('tray menu page', () => {
  it('shows the default hotkeys, the version and English labels after loading settings then version', async () => {
    const page = openPage();
    await page.settle();
    expect(page.fake.names().slice(0, 2)).toEqual(['settings_get', 'update_version']);
    expect(rows(page)).toEqual([
      ['snip', 'Capture', 'F1'], ['pin', 'Pin', 'F3'], ['toggle-pins', 'Show/Hide All Pins', 'Shift+F3'],
      ['toggle-click-through', 'Toggle Click-Through', 'Alt+Shift+X'], 'sep', ['preferences', 'Preferences…', null], 'sep',
      ['quit', 'Quit', null],
    ]);
    expect(page.$('.qen-traymenu-name').textContent).toBe('Tarvio');
    expect(page.$('.qen-traymenu-ver').textContent).toBe('0.14.1');
    expect(page.doc.documentElement.lang).toBe('en-US');
    expect(page.$('[data-action="quit"]').classList.contains('is-danger')).toBe(true);
  });

  it('sends tray_command with the action of each clicked entry', async () => {
    const page = openPage({ fixtures: { settings_get: DEFAULT_SETTINGS, update_version: '1', tray_command: null, resize_tray_menu: null } });
    await page.settle();
    for (const action of ['snip', 'pin', 'toggle-pins', 'toggle-click-through', 'preferences', 'quit']) {
      act(() => page.$(`[data-action="${action}"]`).dispatchEvent(new page.win.MouseEvent('click', { bubbles: true })));
    }
    expect(page.fake.of('tray_command')).toEqual(
      ['snip', 'pin', 'toggle-pins', 'toggle-click-through', 'preferences', 'quit'].map((action) => ({ action })),
    );
    expect(page.win.snipApi).toBe(page.started.snipApi);
  });

  it('sends "hide" on Escape and nothing for other keys', async () => {
    const page = openPage();
    await page.settle();
    for (const key of ['Enter', 'q', 'Escape']) {
      act(() => page.doc.body.dispatchEvent(new page.win.KeyboardEvent('keydown', { key, bubbles: true })));
    }
    expect(page.fake.of('tray_command')).toEqual([{ action: 'hide' }]);
  });

  it('reports width 292 and the rounded-up height on every size change', async () => {
    const page = openPage({ fixtures: { settings_get: DEFAULT_SETTINGS, update_version: '1', resize_tray_menu: { __error: 'x' } } });
    await page.settle();
    page.fireResize();
    page.setHeight(251.01);
    page.fireResize();
    await page.settle();
    expect(page.fake.of('resize_tray_menu')).toEqual([{ width: 292, height: 301 }, { width: 292, height: 252 }]);
  });

  it('__qzTrayFit reloads, reports the height each time and replays the pop-in', async () => {
    const page = openPage();
    await page.settle();
    const menu = page.$('.qen-traymenu');
    const seen = [];
    Object.defineProperty(menu, 'offsetWidth', { get() { seen.push(menu.style.animation); return 292; } });
    page.fake.calls.length = 0;
    page.fake.answers.settings_get = { ...DEFAULT_SETTINGS, language: 'de' };
    act(() => page.win.eval('window.__qzTrayFit && window.__qzTrayFit();'));
    act(() => page.win.eval('window.__qzTrayFit && window.__qzTrayFit();'));
    await page.settle();
    expect(page.fake.of('resize_tray_menu')).toEqual([{ width: 292, height: 301 }, { width: 292, height: 301 }]);
    expect(page.fake.names().filter((n) => n !== 'resize_tray_menu')).toEqual(['settings_get', 'settings_get', 'update_version', 'update_version']);
    expect(seen).toEqual(['none', 'none']);
    expect(menu.style.animation).toBe('');
    expect(page.$('[data-action="quit"] .qen-traymenu-label').textContent).toBe('Beenden');
  });

  it('with "zh-CN" shows the Chinese row, language and menu name; "fr" or none is English', async () => {
    const zh = openPage({ fixtures: { settings_get: { ...DEFAULT_SETTINGS, language: 'zh-CN' }, update_version: '1' } });
    await zh.settle();
    expect(zh.$('[data-action="snip"] .qen-traymenu-label').textContent).toBe('截图');
    expect(zh.doc.documentElement.lang).toBe('zh-CN');
    expect(zh.$('.qen-traymenu').getAttribute('aria-label')).toBe('菜单');
    const fr = openPage({ fixtures: { settings_get: { ...DEFAULT_SETTINGS, language: 'fr' }, update_version: '1' } });
    await fr.settle();
    expect(fr.$('[data-action="snip"] .qen-traymenu-label').textContent).toBe('Capture');
    expect(fr.$('.qen-traymenu').getAttribute('aria-label')).toBe('Tray menu');
    expect(fr.doc.documentElement.lang).toBe('en-US');
  });

  it('without settings keeps English, empty hotkeys, the system theme, and still reads the version', async () => {
    const page = openPage({ fixtures: { settings_get: { __error: 'boom' }, update_version: '2.0.0' }, systemDark: false });
    await page.settle();
    expect(rows(page).slice(0, 4).map((r) => r[2])).toEqual(['', '', '', '']);
    expect(page.$('[data-action="snip"] .qen-traymenu-label').textContent).toBe('Capture');
    expect(page.doc.documentElement.classList.contains('light')).toBe(true);
    expect(page.$('.qen-traymenu-ver').textContent).toBe('2.0.0');
    page.systemChange(true);
    expect(page.doc.documentElement.classList.contains('light')).toBe(false);
  });

  it('keeps the previous settings and version when a reload fails', async () => {
    const page = openPage({ fixtures: { settings_get: { ...DEFAULT_SETTINGS, language: 'ja' }, update_version: '3.1' } });
    await page.settle();
    page.fake.answers.settings_get = { __error: 'gone' };
    page.fake.answers.update_version = { __error: 'gone' };
    act(() => page.win.__qzTrayFit());
    await page.settle();
    expect(page.$('[data-action="quit"] .qen-traymenu-label').textContent).toBe('終了');
    expect(page.$('.qen-traymenu-ver').textContent).toBe('3.1');
  });

  it('theme "dark" stays dark while the system is light; "light" stays light while it is dark', async () => {
    const dark = openPage({ fixtures: { settings_get: { ...DEFAULT_SETTINGS, theme: 'dark' }, update_version: '1' }, systemDark: false });
    await dark.settle();
    expect(dark.doc.documentElement.classList.contains('light')).toBe(false);
    dark.systemChange(false);
    expect(dark.doc.documentElement.classList.contains('light')).toBe(false);
    const light = openPage({ fixtures: { settings_get: { ...DEFAULT_SETTINGS, theme: 'light' }, update_version: '1' }, systemDark: true });
    await light.settle();
    expect(light.doc.documentElement.classList.contains('light')).toBe(true);
  });

  it('without the bridge installs no snipApi and clicks do nothing', async () => {
    const page = openPage({ bridge: false });
    await page.settle();
    expect(page.win.snipApi).toBeUndefined();
    act(() => page.$('[data-action="quit"]').dispatchEvent(new page.win.MouseEvent('click', { bubbles: true })));
    act(() => page.win.__qzTrayFit());
    expect(page.fake.calls).toEqual([]);
  });

  it('cancels the context menu before other handlers see it', async () => {
    const page = openPage();
    let reached = false;
    page.doc.body.addEventListener('contextmenu', () => { reached = true; });
    const event = new page.win.MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    page.doc.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(reached).toBe(false);
  });
});

describe('tray menu helpers', () => {
  it.each([
    [{ theme: 'dark' }, false, true], [{ theme: 'light' }, true, false], [{ theme: 'system' }, true, true],
    [{ theme: 'Dark' }, false, false], [null, true, true], [null, false, false],
  ])('settings %j with system dark %s gives dark %s', (settings, systemDark, dark) => {
    expect(trayIsDark(settings, systemDark)).toBe(dark);
  });

  it('measures the observer\'s border box, which ignores the pop-in\'s scaling', () => {
    const element = { getBoundingClientRect: () => ({ height: 294 }) };
    expect(layoutHeight(element, { borderBoxSize: [{ blockSize: 300.25, inlineSize: 292 }] })).toBe(300.25);
    expect(layoutHeight(element, { borderBoxSize: { blockSize: 299, inlineSize: 292 } })).toBe(299);
    expect(layoutHeight(element, undefined)).toBe(294);
  });

  it('keeps only text hotkeys', () => {
    const items = trayItems({ hotkeys: { snip: 5, pin: 'F3' } });
    expect(items.slice(0, 2).map((i) => i.hotkey)).toEqual(['', 'F3']);
    expect(items.filter((i) => !i.sep).map((i) => 'hotkey' in i)).toEqual([true, true, true, true, false, false]);
  });
});
