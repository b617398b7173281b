// The preferences application in jsdom: start-up, saving with rollback,
// hotkey recording, frame cards, number fields and Enter.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { cleanup } from '../render.js';
import {
  SETTINGS, click, deferred, leave, openApp, press, section, settle, statusLine, toast, type,
} from './harness.jsx';

// Each case renders the whole application; on a busy machine that outlasts
// the default 5 s.
vi.setConfig({ testTimeout: 20000 });

afterEach(async () => {
  await settle();
  cleanup();
  vi.restoreAllMocks();
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.classList.remove('maximized');
});

const saves = (bridge) => bridge.of('settings_save').map((a) => a.candidate);

describe('start-up', () => {
  it('before any answer shows only the title bar and the English side bar', async () => {
    const never = () => new Promise(() => {});
    const fixtures = Object.fromEntries([
      'settings_get', 'settings_default_quick_save_path', 'update_version', 'update_auto_check_enabled', 'ocr_available',
      'plugin:window|is_maximized', 'read_snapshot',
    ].map((cmd) => [cmd, never]));
    const view = await openApp({ fixtures, load: false });
    expect(view.$('.qen-winheader-brand').textContent).toBe('Tarvio');
    expect(view.$$('.nav-item').map((b) => b.textContent)).toEqual([
      'Account', 'Sync', 'General', 'Hotkeys', 'Output', 'Shells', 'Behavior', 'About',
    ]);
    expect(view.$('form')).toBeNull();
    expect(statusLine()).toBe('');
  });

  it('sends its start-up requests in order and builds the form from the record', async () => {
    const order = [];
    const account = {
      getState: () => null, login: async () => {}, logout: async () => {},
      init: async () => { order.push('account.init'); },
      subscribe: () => { order.push('account.subscribe'); return () => {}; },
      onError: () => { order.push('account.onError'); return () => {}; },
    };
    const updateOptions = {
      checkSchedule: { initialDelayMs: 10_000 },
      timers: { setTimeout: () => { order.push('updates.schedule'); return 1; }, clearTimeout() {} },
    };
    const view = await openApp({ account, updateOptions });
    // The view probes for end-to-end tests follow each render; they are no start-up request.
    const commands = view.bridge.names().filter((c) => !c.startsWith('plugin:') && c !== 'settings_debug_event');
    expect(order).toEqual(['updates.schedule', 'account.init', 'account.subscribe', 'account.onError']);
    expect(commands).toEqual([
      'settings_get', 'settings_default_quick_save_path', 'listen', 'update_version', 'update_auto_check_enabled', 'ocr_available',
    ]);
    expect(view.listens).toEqual(['account://login-request']);
    expect(view.field('snip').value).toBe('F1');
    expect(document.title).toBe('Tarvio Preferences');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(view.$('.qen-version-num').textContent).toBe('v0.14.1');
    expect(view.$('#ocr-note').textContent).toBe('Text recognition runs on this computer; nothing is uploaded.');
    expect([...view.$('form').querySelectorAll('section.page')].map((s) => [s.id, s.dataset.tab, s.hidden])).toEqual([
      ['sec-general', 'general', false], ['sec-shell', 'shell', true], ['sec-hotkeys', 'hotkeys', true],
      ['sec-output', 'output', true], ['sec-behavior', 'behavior', true], ['sec-account', 'account', true],
      ['sec-sync', 'sync', true], ['sec-about', 'about', true],
    ]);
    expect(view.$('form').lastElementChild.id).toBe('status');
  });

  it.each(['settings_get', 'settings_default_quick_save_path'])('a rejected %s shows "Failed to load settings" and no form', async (cmd) => {
    const view = await openApp({ fixtures: { [cmd]: { __error: 'boom' } } });
    expect(view.$('form')).toBeNull();
    expect(statusLine()).toBe('Failed to load settings');
  });

  it('a rejected ocr_available shows the missing-engine note; other start-up failures are quiet', async () => {
    const view = await openApp({ fixtures: { ocr_available: { __error: 'x' }, update_version: { __error: 'x' } } });
    expect(view.$('#ocr-note').textContent).toBe('OCR engine unavailable — install the Tesseract English language data (Debian package tesseract-ocr-eng)');
    expect(view.$('.qen-version-num').textContent).toBe('…');
  });
});

describe('saveSettings', () => {
  it('a saved change shows the toast in the answered language and relabels the page', async () => {
    const view = await openApp();
    act(() => {
      const select = view.$('.qen-select');
      select.value = 'de';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await settle();
    expect(saves(view.bridge).at(-1).language).toBe('de');
    expect(toast().textContent).toBe('Einstellungen gespeichert');
    expect(toast().className).toBe('toast show');
    expect(document.title).toBe('Tarvio Einstellungen');
    expect(section('general').textContent).toBe('Allgemein');
    expect(statusLine()).toBe('');
  });

  it('refused duplicate hotkeys: status text, error toast, both fields show their accelerators again', async () => {
    const view = await openApp();
    press(view.field('pin'), 'F1');
    await settle();
    expect(saves(view.bridge).at(-1).hotkeys).toEqual({ ...SETTINGS.hotkeys, pin: 'F1' });
    expect(statusLine()).toBe('Hotkeys must not be duplicated');
    expect(toast().textContent).toBe('Save failed');
    expect(toast().className).toBe('toast show err');
    expect([view.field('snip').value, view.field('pin').value]).toEqual(['F1', 'F3']);
  });

  it('a refused form save rebuilds the form from the previous record, dropping what was typed', async () => {
    const view = await openApp({ fixtures: { settings_save: { ok: false, error: 'Failed to save settings: disk full' } } });
    type(view.field('namingTemplate'), 'typed');
    leave(view.field('namingTemplate'));
    await settle();
    expect(saves(view.bridge).at(-1).output.namingTemplate).toBe('typed');
    expect(view.field('namingTemplate').value).toBe(SETTINGS.output.namingTemplate);
    expect(statusLine()).toBe('Failed to save settings: disk full');
  });

  it('a refusal without a message, or a rejected command, reads "Save failed"', async () => {
    const view = await openApp({ fixtures: { settings_save: { ok: false } } });
    press(view.field('snip'), 'F2');
    await settle();
    expect(statusLine()).toBe('Save failed');
    view.bridge.answers.settings_save = { __error: '' };
    press(view.field('snip'), 'F2');
    await settle();
    expect(statusLine()).toBe('Save failed');
  });

  it('an older save that fails after a newer change cannot roll the newer one back', async () => {
    const first = deferred();
    const answers = [() => first.promise];
    const view = await openApp({
      fixtures: { settings_save: (args) => (answers.length ? answers.shift()() : { ok: true, config: args.candidate }) },
    });
    click(view.$('.qen-seg-opt:nth-child(3)'));
    click(view.$('.qen-seg-opt:nth-child(1)'));
    await settle();
    expect(saves(view.bridge)).toHaveLength(1);
    first.resolve({ ok: false, error: 'disk full' });
    await settle();
    expect(saves(view.bridge).map((c) => c.theme)).toEqual(['dark', 'system']);
    expect(view.$('.qen-seg-opt[aria-pressed="true"]').textContent).toBe('System');
    expect(toast().textContent).toBe('Settings saved');
    expect(statusLine()).toBe('');
  });

  it('a later change builds on the answer of the save before it', async () => {
    const first = deferred();
    let calls = 0;
    const view = await openApp({
      fixtures: { settings_save: (args) => (++calls === 1 ? first.promise : { ok: true, config: args.candidate }) },
    });
    click(view.$('.qen-seg-opt:nth-child(3)'));
    press(view.field('snip'), 'F6');
    first.resolve({ ok: true, config: { ...SETTINGS, theme: 'dark' } });
    await settle();
    expect(saves(view.bridge).at(-1)).toMatchObject({ theme: 'dark', hotkeys: { snip: 'F6' } });
  });
});

describe('hotkey recorder', () => {
  it('focus shows the hint and marks the field; a lone modifier waits; Escape gives up', async () => {
    const view = await openApp();
    const snip = view.field('snip');
    act(() => snip.focus());
    expect(statusLine()).toBe('Press the hotkey; Esc to cancel, Backspace to clear');
    expect(snip.className).toBe('hotkey-input is-recording');
    const shift = press(snip, 'Shift', { shiftKey: true });
    expect(shift.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(snip);
    press(snip, 'Escape');
    await settle();
    expect(document.activeElement).not.toBe(snip);
    expect(snip.className).toBe('hotkey-input');
    expect(statusLine()).toBe('');
    expect(saves(view.bridge)).toEqual([]);
  });

  it('records modifiers and key, saving only that hotkey', async () => {
    const view = await openApp();
    press(view.field('togglePins'), 'F5', { ctrlKey: true, shiftKey: true });
    await settle();
    expect(saves(view.bridge)).toEqual([{ ...SETTINGS, hotkeys: { ...SETTINGS.hotkeys, togglePins: 'Control+Shift+F5' } }]);
    expect(view.field('togglePins').value).toBe('Control+Shift+F5');
  });

  it.each(['Backspace', 'Delete'])('%s saves an empty hotkey and shows the default from the answer', async (key) => {
    const view = await openApp({ fixtures: { settings_get: { ...SETTINGS, hotkeys: { ...SETTINGS.hotkeys, snip: 'Alt+S' } } } });
    expect(view.field('snip').value).toBe('Alt+S');
    press(view.field('snip'), key);
    await settle();
    expect(saves(view.bridge).at(-1).hotkeys.snip).toBe('');
    expect(view.field('snip').value).toBe('F1');
  });
});

describe('form fields', () => {
  it('choosing a frame card turns framing on and marks the card; a later form save keeps it', async () => {
    const view = await openApp();
    click(section('shell'));
    expect(view.field('frameShot').checked).toBe(false);
    click(view.$('[data-frame="phone"]'));
    await settle();
    expect(saves(view.bridge).at(-1).behavior).toMatchObject({ frameShot: true, frameShotFrame: 'phone' });
    expect(view.field('frameShot').checked).toBe(true);
    expect(view.$$('.shell-card.on').map((c) => [c.dataset.frame, c.getAttribute('aria-pressed')])).toEqual([['phone', 'true']]);
    click(view.field('launchAtLogin'));
    await settle();
    expect(saves(view.bridge).at(-1).behavior).toMatchObject({ launchAtLogin: true, frameShot: true, frameShotFrame: 'phone' });
  });

  it('the device-frame switch saves its new state', async () => {
    const view = await openApp();
    click(view.field('frameShot'));
    await settle();
    expect(saves(view.bridge).at(-1).behavior.frameShot).toBe(true);
    expect(view.field('frameShot').checked).toBe(true);
  });

  it('an emptied history count sends no value and then shows the kept default', async () => {
    const view = await openApp();
    type(view.field('historyCount'), '');
    leave(view.field('historyCount'));
    await settle();
    expect(saves(view.bridge).at(-1).behavior).not.toHaveProperty('historyCount');
    expect(view.field('historyCount').value).toBe('50');
  });

  it('typing a quick-save path previews it live; leaving saves it', async () => {
    const view = await openApp();
    const preview = () => view.$('#quick-save-preview').textContent;
    expect(preview()).toBe('Will save as: /home/me/Desktop/Screenshot-20261004-070509.png (based on actual save time)');
    type(view.field('quickSavePath'), '/tmp/$yyyy$/a:b');
    expect(preview()).toBe('Will save as: /tmp/2026/a_b.png (based on actual save time)');
    leave(view.field('quickSavePath'));
    await settle();
    expect(saves(view.bridge).at(-1).output.quickSavePath).toBe('/tmp/$yyyy$/a:b');
    expect(preview()).toBe('Will save as: /tmp/2026/a_b.png (based on actual save time)');
  });

  it('Browse… keeps the file name, writes the field and saves; a cancel does nothing', async () => {
    const view = await openApp({ fixtures: { settings_choose_quick_save_dir: null } });
    click(view.$('#choose-dir'));
    await settle();
    expect(saves(view.bridge)).toEqual([]);
    type(view.field('quickSavePath'), '/old/name.jpg');
    view.bridge.answers.settings_choose_quick_save_dir = '/home/me/Pictures';
    click(view.$('#choose-dir'));
    await settle();
    expect(view.field('quickSavePath').value).toBe('/home/me/Pictures/name.jpg');
    expect(saves(view.bridge).at(-1).output.quickSavePath).toBe('/home/me/Pictures/name.jpg');
  });

  it('Enter in a text field is held back from submitting the form', async () => {
    const view = await openApp();
    const submit = new Event('submit', { bubbles: true, cancelable: true });
    expect(press(view.field('namingTemplate'), 'Enter').defaultPrevented).toBe(true);
    expect(press(view.field('jpegQuality'), 'Enter').defaultPrevented).toBe(true);
    act(() => view.$('form').dispatchEvent(submit));
    expect(submit.defaultPrevented).toBe(true);
    expect(view.$$('form button').filter((b) => b.type !== 'button')).toEqual([]);
    await settle();
  });

  it('the contact link opens the support mail with "?", without waiting', async () => {
    const view = await openApp({ fixtures: { shell_open_external: () => new Promise(() => {}) } });
    click(view.$('[data-link="contact"]'));
    click(view.$('[data-link="terms"]'));
    expect(view.bridge.of('shell_open_external').map((a) => a.url)).toEqual([
      expect.stringMatching(/^mailto:[^?]+@[^?]+\?$/), expect.stringMatching(/^https:\/\/.+\/terms$/),
    ]);
  });
});
