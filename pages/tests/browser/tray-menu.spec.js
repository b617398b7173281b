// The built tray menu in Chromium with the fake bridge in place of the back end.
import { afterEach, describe, expect, it } from 'vitest';
import { callPageFunction, invokes, openRig, setFixture, waitForInvoke } from '../rig/index.js';
import { artifactPath } from './artifacts.js';

const SETTINGS = {
  language: 'en',
  theme: 'dark',
  hotkeys: { snip: 'F1', pin: 'F3', togglePins: 'Shift+F3', toggleClickThrough: 'Alt+Shift+X' },
};
const FIXTURES = { settings_get: SETTINGS, update_version: '0.14.1', resize_tray_menu: null, tray_command: null };

const cleanups = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()();
});

async function openMenu(fixtures = FIXTURES) {
  const rig = await openRig({ fixtures, label: 'tray-menu', viewport: { width: 292, height: 314 } });
  cleanups.push(rig.close);
  await rig.open('/tray-menu/index.html');
  await rig.page.waitForFunction(() => document.querySelector('.qen-traymenu-ver')?.textContent === '0.14.1');
  return rig;
}

const calls = async (page, cmd) => (await invokes(page)).filter((c) => c.cmd === cmd).map((c) => c.args);
// The menu's height once its pop-in has finished scaling it.
async function menuHeight(page) {
  await page.waitForFunction(() => document.querySelector('.qen-traymenu').getAnimations().length === 0);
  return page.evaluate(() => Math.ceil(document.querySelector('.qen-traymenu').getBoundingClientRect().height));
}

describe('tray menu page in Chromium', () => {
  it('reports width 292 and its height on load, and shows the hotkeys', async () => {
    const { page } = await openMenu();
    const first = await waitForInvoke(page, 'resize_tray_menu');
    const height = await menuHeight(page);
    expect(height).toBeGreaterThan(200);
    await page.waitForFunction((h) => window.__fakeBridge.calls.some((c) => c.cmd === 'resize_tray_menu' && c.args.height === h), height);
    expect(first.args.width).toBe(292);
    expect(await page.$$eval('.qen-traymenu-hotkey', (els) => els.map((e) => e.textContent))).toEqual(['F1', 'F3', 'Shift+F3', 'Alt+Shift+X']);
    expect(await page.evaluate(() => document.documentElement.classList.contains('light'))).toBe(false);
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('.qen-traymenu')).width)).toBe('292px');
  });

  it('sends the action of each clicked entry, and "hide" on Escape', async () => {
    const { page } = await openMenu();
    for (const action of ['snip', 'pin', 'toggle-pins', 'toggle-click-through', 'preferences', 'quit']) {
      await page.click(`[data-action="${action}"]`);
    }
    await page.keyboard.press('a');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.cmd === 'tray_command').length === 7);
    expect((await calls(page, 'tray_command')).map((a) => a.action)).toEqual([
      'snip', 'pin', 'toggle-pins', 'toggle-click-through', 'preferences', 'quit', 'hide',
    ]);
  });

  it('a height change sends resize_tray_menu with the new height', async () => {
    const { page } = await openMenu();
    await waitForInvoke(page, 'resize_tray_menu');
    const before = await menuHeight(page);
    await page.evaluate(() => { document.querySelector('.qen-traymenu').style.paddingBottom = '40.5px'; });
    const after = await menuHeight(page);
    expect(after).toBeGreaterThan(before);
    await page.waitForFunction((h) => window.__fakeBridge.calls.some((c) => c.cmd === 'resize_tray_menu' && c.args.height === h), after, { timeout: 5000 })
      .catch(async (e) => { throw new Error(`${e.message}: ${JSON.stringify(await calls(page, 'resize_tray_menu'))} want ${after}`); });
    expect((await calls(page, 'resize_tray_menu')).at(-1)).toEqual({ width: 292, height: after });
  });

  it('__qzTrayFit re-measures, reloads settings and version, and replays the pop-in', async () => {
    const { page } = await openMenu();
    await waitForInvoke(page, 'resize_tray_menu');
    await page.evaluate(() => { window.firstAnimation = document.querySelector('.qen-traymenu').getAnimations()[0] ?? null; });
    const count = async (cmd) => (await calls(page, cmd)).length;
    const resizes = await count('resize_tray_menu');
    const loads = await count('settings_get');
    await setFixture(page, 'settings_get', { ...SETTINGS, language: 'ja', theme: 'light', hotkeys: { ...SETTINGS.hotkeys, snip: 'Ctrl+F1' } });
    await callPageFunction(page, '__qzTrayFit');
    await callPageFunction(page, '__qzTrayFit');
    expect(await page.evaluate(() => {
      const now = document.querySelector('.qen-traymenu').getAnimations();
      return now.length === 1 && now[0] !== window.firstAnimation && now[0].animationName === 'qen-traymenu-in';
    })).toBe(true);
    const height = await menuHeight(page);
    expect((await calls(page, 'resize_tray_menu')).slice(resizes, resizes + 2)).toEqual([{ width: 292, height }, { width: 292, height }]);
    expect(await count('settings_get')).toBe(loads + 2);
    await page.waitForFunction(() => document.querySelector('[data-action="snip"] .qen-traymenu-hotkey').textContent === 'Ctrl+F1');
    expect(await page.textContent('[data-action="quit"] .qen-traymenu-label')).toBe('終了');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('ja-JP');
    expect(await page.evaluate(() => document.documentElement.classList.contains('light'))).toBe(true);
  });

  it('without settings shows English, empty hotkeys, and ignores failed resizes', async () => {
    const { page } = await openMenu({ ...FIXTURES, settings_get: { __error: 'no settings' }, resize_tray_menu: { __error: 'gone' } });
    expect(await page.$$eval('.qen-traymenu-hotkey', (els) => els.map((e) => e.textContent))).toEqual(['', '', '', '']);
    expect(await page.textContent('[data-action="snip"] .qen-traymenu-label')).toBe('Capture');
    await page.click('[data-action="pin"]');
    await waitForInvoke(page, 'tray_command');
  });

  it.each(['dark', 'light'])('renders the %s theme (screenshot artefact)', async (theme) => {
    const { page, browser, server } = await openMenu({ ...FIXTURES, settings_get: { ...SETTINGS, theme } });
    await page.waitForFunction((light) => document.documentElement.classList.contains('light') === light, theme === 'light');
    await page.waitForTimeout(200); // let the 0.12 s pop-in finish before the picture
    const background = await page.evaluate(() => getComputedStyle(document.querySelector('.qen-traymenu')).backgroundColor);
    expect(background).toBe(theme === 'light' ? 'rgb(255, 255, 255)' : 'rgb(34, 37, 45)');
    await page.locator('.qen-traymenu').screenshot({ path: artifactPath(`tray-menu-${theme}.png`) });
    // Every asset of the page was served (the browser's own favicon probe aside).
    expect(server.responses.filter((r) => r.status !== 200 && r.path !== '/favicon.ico')).toEqual([]);
    expect(browser.consoleMessages.filter((m) => m.type === 'pageerror' || /Content Security Policy/.test(m.text))).toEqual([]);
  });

  it('renders Chinese labels (screenshot artefact)', async () => {
    const { page } = await openMenu({ ...FIXTURES, settings_get: { ...SETTINGS, language: 'zh-CN' } });
    await page.waitForFunction(() => document.documentElement.lang === 'zh-CN');
    expect(await page.getAttribute('.qen-traymenu', 'aria-label')).toBe('菜单');
    await page.waitForTimeout(200);
    await page.locator('.qen-traymenu').screenshot({ path: artifactPath('tray-menu-zh-CN.png') });
  });
});
