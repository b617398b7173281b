// Every section of the preferences page in light and dark, English and
// Chinese, at 880 × 640 and 760 px wide, left as screenshots for a look by
// eye; the checks catch what a user would see broken: content wider than the
// window, cut side-bar labels, untranslated headings, a missing theme.
import { afterEach, describe, expect, it } from 'vitest';
import { artifactPath } from '../../../tests/browser/artifacts.js';
import { SETTINGS, openSettings } from './rig.js';

const SECTIONS = ['general', 'shell', 'hotkeys', 'output', 'behavior', 'account', 'sync', 'about'];

const cleanups = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()();
});

describe.each([
  ['en', 'light'], ['en', 'dark'], ['zh-CN', 'light'], ['zh-CN', 'dark'],
])('preferences look, %s %s', (language, theme) => {
  it('every section fits at 880 and 760 px', async () => {
    const rig = await openSettings({ settings: { ...SETTINGS, language, theme } });
    cleanups.push(rig.close);
    const { page } = rig;
    expect(await page.getAttribute('html', 'data-theme')).toBe(theme);
    expect(await page.getAttribute('html', 'lang')).toBe(language === 'en' ? 'en-US' : 'zh-CN');
    await page.click('[data-section="sync"]');
    await page.waitForFunction(() => document.querySelector('.sync-history-count')?.textContent === '120');
    await page.$$eval('details', (all) => all.forEach((d) => { d.open = true; }));
    for (const width of [880, 760]) {
      await page.setViewportSize({ width, height: 640 });
      for (const id of SECTIONS) {
        await page.click(`[data-section="${id}"]`);
        const look = await page.evaluate(() => {
          const main = document.querySelector('main.content');
          const labels = [...document.querySelectorAll('.nav-label')].filter((l) => l.offsetParent);
          return {
            overflow: main.scrollWidth - main.clientWidth,
            cutLabels: labels.filter((l) => l.scrollWidth > l.clientWidth).map((l) => l.textContent),
            heading: document.querySelector('section.page:not([hidden]) h2').textContent,
          };
        });
        expect({ id, width, ...look }).toEqual({ id, width, overflow: 0, cutLabels: [], heading: look.heading });
        if (language === 'zh-CN') expect(look.heading).toMatch(/[\u4e00-\u9fff]/);
        if (id === 'about') {
          expect(await page.$$eval('.qen-about-body > *', (rows) => rows.map((r) => getComputedStyle(r).borderTopWidth)))
            .toEqual(['0px', '1px', '1px', '1px', '1px', '1px']);
        }
        await page.screenshot({ path: artifactPath(`settings-${id}-${language}-${theme}-${width}.png`) });
      }
    }
    await page.setViewportSize({ width: 880, height: 640 });
    await page.click('[data-section="sync"]');
    await page.click('[data-sync="history"]');
    await page.waitForSelector('.sync-history-dialog[open]');
    await page.screenshot({ path: artifactPath(`settings-history-${language}-${theme}.png`) });
  });
});

// A session as the page stores it, fresh enough that no refresh is due.
function storedSession(email) {
  const part = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');
  const session = {
    access_token: `${part({ alg: 'none' })}.${part({ email })}.x`, refresh_token: 'r', expires_in: 3600,
    obtained_at: Math.floor(Date.now() / 1000),
  };
  return JSON.stringify({ 'account.session': JSON.stringify(session) });
}

describe.each([['en', 'light'], ['de', 'dark']])('account and update look, %s %s', (language, theme) => {
  it('the signed-in panel and the update dialog fit', async () => {
    const rig = await openSettings({
      settings: { ...SETTINGS, language, theme },
      extra: {
        read_snapshot: storedSession('a.very.long.address.for.testing@example.org'), write_snapshot: null, debug_log: null,
        'plugin:deep-link|get_current': null, settings_window_show: null,
        update_check: { version: '0.15.0', body: 'Faster snips.\nPins remember their place.', date: null, currentVersion: '0.14.1' },
      },
    });
    cleanups.push(rig.close);
    const { page } = rig;
    await page.evaluate(() => window.__fakeBridge.setHandler('update_download_and_install', () => new Promise(() => {})));
    await page.click('[data-section="account"]');
    await page.waitForSelector('.qen-account-email');
    const panel = await page.$eval('#sec-account .qen-account', (el) => ({
      overflow: el.scrollWidth - el.clientWidth,
      avatar: el.querySelector('.qen-account-avatar').getBoundingClientRect().width,
      rows: [...el.querySelectorAll('.qen-account-row')].map((r) => getComputedStyle(r).borderTopWidth),
    }));
    expect(panel).toEqual({ overflow: 0, avatar: 40, rows: ['1px', '1px'] });
    await page.screenshot({ path: artifactPath(`settings-account-signed-in-${language}-${theme}.png`) });

    await page.click('[data-section="about"]');
    await page.click('.qen-about .qen-btn');
    await page.waitForSelector('dialog.qen-update[open]');
    const fits = () => page.$eval('dialog.qen-update', (d) => {
      const box = d.getBoundingClientRect();
      return box.left >= 0 && box.right <= innerWidth && box.top >= 0 && box.bottom <= innerHeight;
    });
    expect(await fits()).toBe(true);
    await page.screenshot({ path: artifactPath(`settings-update-offered-${language}-${theme}.png`) });
    await page.click('dialog.qen-update .qen-btn-primary');
    await page.waitForSelector('dialog.qen-update[data-phase="downloading"] .qen-update-progress');
    expect(await fits()).toBe(true);
    await page.screenshot({ path: artifactPath(`settings-update-downloading-${language}-${theme}.png`) });
  });

  it('a refused update says why, with Close alone, and fits', async () => {
    const rig = await openSettings({
      settings: { ...SETTINGS, language, theme },
      extra: {
        read_snapshot: null, write_snapshot: null, debug_log: null, 'plugin:deep-link|get_current': null,
        settings_window_show: null, update_download_and_install: { __error: 'update_refused_version' },
        update_check: { version: '0.15.0', body: 'Faster snips.', date: null, currentVersion: '0.14.1' },
      },
    });
    cleanups.push(rig.close);
    const { page } = rig;
    await page.click('[data-section="about"]');
    await page.click('.qen-about .qen-btn');
    await page.waitForSelector('dialog.qen-update[open]');
    await page.click('dialog.qen-update .qen-btn-primary');
    await page.waitForSelector('dialog.qen-update[data-phase="refused"]');
    const dialog = await page.$eval('dialog.qen-update', (d) => {
      const box = d.getBoundingClientRect();
      return {
        fits: box.left >= 0 && box.right <= innerWidth && box.top >= 0 && box.bottom <= innerHeight,
        status: d.querySelector('.qen-update-status.is-error')?.textContent ?? null,
        actions: [...d.querySelectorAll('.qen-dialog-actions button')].map((b) => b.textContent),
      };
    });
    expect(dialog.fits).toBe(true);
    expect(dialog.status).toMatch(language === 'de' ? /nicht installiert/ : /not installed/);
    expect(dialog.actions).toHaveLength(1);
    await page.screenshot({ path: artifactPath(`settings-update-refused-${language}-${theme}.png`) });
  });
});
