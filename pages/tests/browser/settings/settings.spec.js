// The built preferences page in Chromium with the fake bridge in place of
// the back end: navigation, hotkey recording, Enter, the narrow layout and
// the upload history dialog.
import { afterEach, describe, expect, it } from 'vitest';
import { SETTINGS, calls, openSettings, waitForCalls } from './rig.js';

const cleanups = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()();
});

async function open(options) {
  const rig = await openSettings(options);
  cleanups.push(rig.close);
  return rig;
}

const visibleSections = (page) => page.$$eval('section.page', (all) => all.filter((s) => s.offsetParent !== null).map((s) => s.dataset.tab));
const statusText = (page) => page.textContent('#status');

describe('preferences page in Chromium', () => {
  it('the side bar shows one section at a time, scrolled to its top', async () => {
    const { page } = await open();
    expect(await visibleSections(page)).toEqual(['general']);
    await page.click('[data-section="shell"]');
    await page.$eval('main.content', (main) => { main.scrollTop = 400; });
    expect(await page.$eval('main.content', (main) => main.scrollTop)).toBeGreaterThan(0);
    for (const id of ['account', 'sync', 'general', 'hotkeys', 'output', 'shell', 'behavior', 'about']) {
      await page.click(`[data-section="${id}"]`);
      expect(await visibleSections(page)).toEqual([id]);
      expect(await page.$eval('[aria-current="page"]', (b) => b.dataset.section)).toBe(id);
      expect(await page.$eval(`#sec-${id} h2`, (h) => h.textContent)).toBe(await page.$eval(`[data-section="${id}"]`, (b) => b.textContent));
      expect(await page.$eval('main.content', (main) => main.scrollTop)).toBe(0);
    }
    expect((await calls(page, 'sync_status')).length).toBe(1);
  });

  it('records a hotkey from real key presses; a duplicate is refused and Backspace restores the default', async () => {
    const { page } = await open();
    await page.click('[data-section="hotkeys"]');
    const snip = 'input[name="snip"]';
    await page.focus(snip);
    expect(await statusText(page)).toBe('Press the hotkey; Esc to cancel, Backspace to clear');
    expect(await page.$eval(snip, (el) => [el.className, getComputedStyle(el).borderColor])).toEqual(['hotkey-input is-recording', 'rgb(47, 107, 243)']);
    await page.keyboard.down('Control');
    await page.keyboard.down('Shift');
    await page.keyboard.press('KeyK');
    await page.keyboard.up('Shift');
    await page.keyboard.up('Control');
    await page.waitForFunction(() => document.querySelector('input[name="snip"]').value === 'Control+Shift+K');
    expect((await calls(page, 'settings_save')).at(-1).candidate.hotkeys.snip).toBe('Control+Shift+K');
    expect(await page.evaluate(() => document.activeElement.name ?? null)).toBeNull();

    await page.focus('input[name="pin"]');
    await page.keyboard.press('Control+Shift+K');
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Hotkeys must not be duplicated');
    expect(await page.$eval('input[name="pin"]', (el) => el.value)).toBe('F3');
    expect(await page.textContent('#toast')).toBe('Save failed');

    await page.focus(snip);
    await page.keyboard.press('Backspace');
    await page.waitForFunction(() => document.querySelector('input[name="snip"]').value === 'F1');
    expect((await calls(page, 'settings_save')).at(-1).candidate.hotkeys.snip).toBe('');
    await page.focus(snip);
    await page.keyboard.type('x');
    await page.keyboard.press('Escape');
    expect(await page.$eval(snip, (el) => el.value)).toBe('X');
  });

  it('Enter in text, number and sync fields never submits or reloads the page', async () => {
    const { page } = await open();
    await page.evaluate(() => {
      window.__stillHere = true;
      window.__submits = 0;
      document.addEventListener('submit', () => { window.__submits += 1; }, true);
    });
    const url = page.url();
    await page.click('[data-section="output"]');
    await page.click('details.advanced summary');
    for (const [section, field] of [['output', 'namingTemplate'], ['output', 'jpegQuality'], ['output', 'quickSavePath'],
      ['sync', 'syncServerUrl'], ['sync', 'syncUsername'], ['sync', 'syncRemoteDir']]) {
      await page.click(`[data-section="${section}"]`);
      await page.focus(`input[name="${field}"]`);
      await page.keyboard.press('End');
      await page.keyboard.type('1');
      await page.keyboard.press('Enter');
    }
    await page.evaluate(() => new Promise((done) => { setTimeout(done, 200); }));
    expect(await page.evaluate(() => [window.__stillHere, window.__submits])).toEqual([true, 0]);
    expect(page.url()).toBe(url);
    expect(await page.$('#settings-form')).not.toBeNull();
  });

  it('at 760 px the side bar narrows to icons; at 761 px it shows labels; nothing overflows', async () => {
    const { page } = await open({ viewport: { width: 760, height: 640 } });
    const sidebar = () => page.$eval('.sidebar', (el) => [el.getBoundingClientRect().width, getComputedStyle(el.querySelector('.nav-label')).display]);
    expect(await sidebar()).toEqual([56, 'none']);
    expect(await page.$$eval('.nav-item', (all) => all.map((b) => b.getAttribute('aria-label')))).toEqual([
      'Account', 'Sync', 'General', 'Hotkeys', 'Output', 'Shells', 'Behavior', 'About',
    ]);
    for (const id of ['account', 'sync', 'general', 'hotkeys', 'output', 'shell', 'behavior', 'about']) {
      await page.click(`[data-section="${id}"]`);
      await page.$$eval('details', (all) => all.forEach((d) => { d.open = true; }));
      const overflow = await page.$eval('main.content', (main) => main.scrollWidth - main.clientWidth);
      expect([id, overflow]).toEqual([id, 0]);
    }
    await page.setViewportSize({ width: 761, height: 640 });
    expect(await sidebar()).toEqual([222, 'block']);
  });

  // The password hint changes when the account does ("Saved" / "Not saved
  // yet — …"); a user aiming at the field while that refresh lands must not
  // find it gone from under the pointer.
  it.each(['en', 'de', 'zh-CN'])('the password field stays put whatever its hint says (%s)', async (language) => {
    const { page } = await open({ settings: { ...SETTINGS, language } });
    for (const width of [880, 760]) {
      await page.setViewportSize({ width, height: 640 });
      const boxes = [];
      for (const stored of [true, false, true]) {
        await page.evaluate((has) => window.__fakeBridge.setHandler('sync_status', () => (
          { phase: { phase: 'idle' }, last: null, failedPending: 0, hasPassword: has })), stored);
        await page.click('[data-section="general"]');
        await page.click('[data-section="sync"]');
        await page.waitForFunction((has) => {
          const hint = document.querySelector('.sync-password-hint');
          return hint && (hint.textContent.length > 12) === !has;
        }, stored);
        boxes.push(await page.$eval('input[name="syncPassword"]', (field) => {
          const r = field.getBoundingClientRect();
          return [r.x, r.y, r.width, r.height];
        }));
      }
      expect(boxes[1], `${language} at ${width} px`).toEqual(boxes[0]);
      expect(boxes[2]).toEqual(boxes[0]);
      expect(await page.$eval('.sync-password-hint', (hint) => hint.scrollWidth <= hint.clientWidth)).toBe(true);
    }
  });

  it('the history dialog pages 50 records, retries a failure, and closes on Escape', async () => {
    const { page } = await open();
    await page.click('[data-section="sync"]');
    await page.waitForFunction(() => document.querySelector('.sync-history-count')?.textContent === '120');
    await page.click('[data-sync="history"]');
    const dialog = '.sync-history-dialog';
    await page.waitForSelector(`${dialog}[open]`);
    expect(await page.$eval(dialog, (d) => d.matches(':modal'))).toBe(true);
    expect(await page.textContent('.sync-history-summary')).toBe('120 records · 17 failed');
    expect(await page.$$eval('.sync-history-item', (all) => all.length)).toBe(50);
    await page.click('[data-page="next"]');
    await page.click('[data-page="next"]');
    expect(await page.textContent('.sync-history-page')).toBe('Page 3 / 3');
    expect(await page.$$eval('.sync-history-item', (all) => all.length)).toBe(20);
    expect(await page.$eval('[data-page="next"]', (b) => b.disabled)).toBe(true);
    const width = await page.$eval(dialog, (d) => d.getBoundingClientRect().width);
    expect(width).toBeLessThanOrEqual(Math.min(44 * 16, 880 * 0.92) + 1);
    await page.click('.sync-history-retry');
    await waitForCalls(page, 'sync_retry', 1);
    await page.waitForFunction(() => document.querySelector('.sync-message')?.textContent === 'Retrying…');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.sync-history-dialog'));
    expect((await calls(page, 'sync_retry'))[0].remotePath).toMatch(/^Tarvio\/2026\/10\/snip-1\d\d\.png$/);
  });

  it('the theme switch turns the page dark at once and saves the record', async () => {
    const { page } = await open();
    expect(await page.getAttribute('html', 'data-theme')).toBe('light');
    await page.click('.qen-seg-opt:has-text("Dark")');
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    expect((await calls(page, 'settings_save')).at(-1).candidate).toEqual({ ...SETTINGS, theme: 'dark' });
    expect(await page.$eval('body', (b) => getComputedStyle(b).backgroundColor)).toBe('rgb(25, 27, 33)');
  });
});
