import { describe, expect, it, vi } from 'vitest';
import { createThemeController } from '../../assets/ui-kit/theme.js';

function memoryStorage(initial = {}, { failRead = false, failWrite = false } = {}) {
  const data = { ...initial };
  return {
    data,
    getItem: vi.fn((k) => { if (failRead) throw new Error('denied'); return k in data ? data[k] : null; }),
    setItem: vi.fn((k, v) => { if (failWrite) throw new Error('full'); data[k] = String(v); }),
  };
}

function fakeMedia(matches) {
  const listeners = new Set();
  const list = {
    matches,
    addEventListener: vi.fn((type, fn) => listeners.add(fn)),
    removeEventListener: vi.fn((type, fn) => listeners.delete(fn)),
  };
  return {
    list,
    listeners,
    matchMedia: vi.fn(() => list),
    change(next) { list.matches = next; for (const fn of [...listeners]) fn({ matches: next }); },
  };
}

function fakeDocument() {
  const doc = document.implementation.createHTMLDocument('t');
  return doc;
}

const hasLight = (doc) => doc.documentElement.classList.contains('light');

describe('ThemeController', () => {
  it.each([
    ['dark', 'dark'], ['light', 'light'], ['system', 'system'], ['Dark', 'system'], ['DARK', 'system'],
    ['', 'system'], [null, 'system'], ['auto', 'system'],
  ])('a stored %j starts at %s', (stored, pref) => {
    const storage = memoryStorage(stored === null ? {} : { 'qen.theme': stored });
    expect(createThemeController({ storage, matchMedia: null, document: null }).getPref()).toBe(pref);
    expect(storage.getItem).toHaveBeenCalledWith('qen.theme');
  });

  it('starts at "system" when storage fails and keeps working when writing fails', () => {
    const storage = memoryStorage({}, { failRead: true, failWrite: true });
    const doc = fakeDocument();
    const theme = createThemeController({ storage, matchMedia: null, document: doc });
    expect(theme.getPref()).toBe('system');
    theme.setPref('light');
    expect(theme.getPref()).toBe('light');
    expect(hasLight(doc)).toBe(true);
  });

  it('uses its own storage key', () => {
    const storage = memoryStorage({ 'my.theme': 'light' });
    const theme = createThemeController({ storageKey: 'my.theme', storage, matchMedia: null, document: null });
    expect(theme.getPref()).toBe('light');
    theme.setPref('dark');
    expect(storage.data['my.theme']).toBe('dark');
  });

  it('setPref notifies in order, writes storage and applies, also for an unchanged value', () => {
    const storage = memoryStorage({ 'qen.theme': 'dark' });
    const doc = fakeDocument();
    doc.documentElement.classList.add('light');
    const theme = createThemeController({ storage, matchMedia: null, document: doc });
    const seen = [];
    theme.subscribe((p) => seen.push(['a', p]));
    theme.subscribe((p) => seen.push(['b', p]));
    theme.setPref('dark');
    expect(seen).toEqual([['a', 'dark'], ['b', 'dark']]);
    expect(storage.setItem).toHaveBeenCalledTimes(1);
    expect(storage.setItem).toHaveBeenCalledWith('qen.theme', 'dark');
    expect(hasLight(doc)).toBe(false);
  });

  it('ignores unknown preferences and unsubscribed listeners', () => {
    const storage = memoryStorage();
    const theme = createThemeController({ storage, matchMedia: null, document: null });
    const listener = vi.fn();
    const stop = theme.subscribe(listener);
    theme.setPref('Dark');
    theme.setPref('sepia');
    expect(theme.getPref()).toBe('system');
    expect(listener).not.toHaveBeenCalled();
    expect(storage.setItem).not.toHaveBeenCalled();
    stop();
    theme.setPref('light');
    expect(listener).not.toHaveBeenCalled();
  });

  it.each([
    ['dark', false, true], ['dark', true, true], ['light', true, false], ['light', false, false],
    ['system', true, true], ['system', false, false],
  ])('pref %s with system dark %s is dark: %s', (pref, systemDark, dark) => {
    const media = fakeMedia(systemDark);
    const doc = fakeDocument();
    const theme = createThemeController({ storage: memoryStorage({ 'qen.theme': pref }), matchMedia: media.matchMedia, document: doc });
    expect(theme.isDark()).toBe(dark);
    theme.apply();
    expect(hasLight(doc)).toBe(!dark);
  });

  it('without a media query counts the system as dark and follows nothing', () => {
    const doc = fakeDocument();
    const theme = createThemeController({ storage: null, matchMedia: null, document: doc });
    expect(theme.isDark()).toBe(true);
    const stop = theme.init();
    expect(hasLight(doc)).toBe(false);
    expect(typeof stop).toBe('function');
    expect(() => stop()).not.toThrow();
    const noListeners = createThemeController({ storage: null, matchMedia: () => ({ matches: false }), document: doc });
    expect(typeof noListeners.init()).toBe('function');
    expect(hasLight(doc)).toBe(true);
  });

  it('follows the system only while the preference is "system"', () => {
    const media = fakeMedia(false);
    const doc = fakeDocument();
    const theme = createThemeController({ storage: memoryStorage(), matchMedia: media.matchMedia, document: doc });
    const listener = vi.fn();
    theme.subscribe(listener);
    theme.init();
    expect(hasLight(doc)).toBe(true);
    media.change(true);
    expect(hasLight(doc)).toBe(false);
    expect(listener).toHaveBeenCalledTimes(1);

    theme.setPref('light');
    listener.mockClear();
    media.change(true);
    media.change(false);
    media.change(true);
    expect(listener).not.toHaveBeenCalled();
    expect(hasLight(doc)).toBe(true);
  });

  it('init twice follows once and returns the same stop; stopping lets a later init follow again', () => {
    const media = fakeMedia(true);
    const theme = createThemeController({ storage: null, matchMedia: media.matchMedia, document: fakeDocument() });
    const first = theme.init();
    expect(theme.init()).toBe(first);
    expect(media.list.addEventListener).toHaveBeenCalledTimes(1);
    first();
    expect(media.listeners.size).toBe(0);
    const second = theme.init();
    expect(second).not.toBe(first);
    expect(media.listeners.size).toBe(1);
    first();
    expect(theme.init()).toBe(second);
  });

  it('takes the older addListener form of media query lists', () => {
    const fns = new Set();
    const list = { matches: false, addListener: (fn) => fns.add(fn), removeListener: (fn) => fns.delete(fn) };
    const doc = fakeDocument();
    const theme = createThemeController({ storage: null, matchMedia: () => list, document: doc });
    const stop = theme.init();
    list.matches = true;
    for (const fn of fns) fn();
    expect(hasLight(doc)).toBe(false);
    stop();
    expect(fns.size).toBe(0);
  });

  it('defaults to the page storage, media query and document', () => {
    localStorage.setItem('qen.theme', 'light');
    try {
      const theme = createThemeController();
      expect(theme.getPref()).toBe('light');
      theme.apply();
      expect(document.documentElement.classList.contains('light')).toBe(true);
      theme.setPref('dark');
      expect(localStorage.getItem('qen.theme')).toBe('dark');
      expect(document.documentElement.classList.contains('light')).toBe(false);
    } finally {
      localStorage.removeItem('qen.theme');
    }
  });
});
