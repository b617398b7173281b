// The preferences title bar through the real bridge script, with a stand-in
// for the web view's message handler: dragging the bar asks the window to
// move, and maximize, restore and is-maximized round-trip as the back end
// answers them.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { openRig } from '../../../tests/rig/index.js';
import { SETTINGS } from './rig.js';

const BRIDGE_SCRIPT = readFileSync(resolve(import.meta.dirname, '../../../assets/bridge/bridge.js'), 'utf8');

// Installed before the bridge script: records every message and answers as
// the back end does, with {"ok":true,"value":…} envelopes; the window's
// maximized state flips on toggle_maximize.
function messageHandlerScript(settings) {
  window.__sent = [];
  let maximized = false;
  const answers = {
    settings_get: settings,
    settings_default_quick_save_path: '/home/me/Desktop/Screenshot-$yyyyMMdd-HHmmss$.png',
    update_version: '0.14.1',
    'plugin:window|start_dragging': null,
    'plugin:window|minimize': null,
    settings_window_minimize: null,
    settings_window_close: null,
  };
  window.webkit = {
    messageHandlers: {
      tarvio: {
        postMessage(text) {
          const { cmd, args } = JSON.parse(text);
          window.__sent.push({ cmd, args });
          if (cmd === 'plugin:window|toggle_maximize') {
            maximized = !maximized;
            return Promise.resolve(JSON.stringify({ ok: true, value: null }));
          }
          if (cmd === 'plugin:window|is_maximized') return Promise.resolve(JSON.stringify({ ok: true, value: maximized }));
          if (Object.hasOwn(answers, cmd)) return Promise.resolve(JSON.stringify({ ok: true, value: answers[cmd] }));
          return Promise.resolve(JSON.stringify({ ok: false, error: `Command ${cmd} not found` }));
        },
      },
    },
  };
}

const cleanups = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()();
});

async function openWithRealBridge() {
  const rig = await openRig({ install: false, viewport: { width: 880, height: 640 } });
  cleanups.push(rig.close);
  await rig.page.addInitScript(messageHandlerScript, SETTINGS);
  await rig.page.addInitScript({ content: BRIDGE_SCRIPT });
  await rig.open('/settings/index.html');
  await rig.page.waitForSelector('#settings-form');
  return rig.page;
}

const sent = (page, cmd) => page.evaluate((name) => window.__sent.filter((m) => m.cmd === name).length, cmd);

describe('preferences title bar with the real bridge script', () => {
  it('pressing on the bar or its title starts a window drag; its buttons do not', async () => {
    const page = await openWithRealBridge();
    const header = await page.$('.qen-winheader');
    const box = await header.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.up();
    await page.waitForFunction(() => window.__sent.some((m) => m.cmd === 'plugin:window|start_dragging'));
    await page.click('.qen-winheader-brand');
    await page.waitForFunction(() => window.__sent.filter((m) => m.cmd === 'plugin:window|start_dragging').length === 2);
    await page.click('.qen-winheader-btn >> nth=0');
    await page.waitForFunction(() => window.__sent.some((m) => m.cmd === 'settings_window_minimize'));
    await page.click('.qen-winheader-close');
    await page.waitForFunction(() => window.__sent.some((m) => m.cmd === 'settings_window_close'));
    expect(await sent(page, 'plugin:window|start_dragging')).toBe(2);
  });

  it('maximize and restore follow the window\'s answers, also after a resize', async () => {
    const page = await openWithRealBridge();
    const middle = '.qen-winheader-btn >> nth=1';
    const state = () => page.evaluate(() => [
      document.querySelectorAll('.qen-winheader-btn')[1].getAttribute('aria-label'),
      document.documentElement.classList.contains('maximized'),
    ]);
    expect(await state()).toEqual(['Maximize', false]);
    await page.click(middle);
    await page.waitForFunction(() => document.documentElement.classList.contains('maximized'));
    expect(await state()).toEqual(['Restore', true]);
    expect(await page.$eval('.app', (el) => getComputedStyle(el).paddingTop)).toBe('8px');
    await page.click(middle);
    await page.waitForFunction(() => !document.documentElement.classList.contains('maximized'));
    expect(await state()).toEqual(['Maximize', false]);
    const asked = await sent(page, 'plugin:window|is_maximized');
    await page.setViewportSize({ width: 900, height: 660 });
    await page.waitForFunction((n) => window.__sent.filter((m) => m.cmd === 'plugin:window|is_maximized').length > n, asked);
    expect(await sent(page, 'plugin:window|toggle_maximize')).toBe(2);
  });
});
