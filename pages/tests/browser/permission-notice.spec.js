// The built permission notice in Chromium with the fake bridge.
import { afterEach, describe, expect, it } from 'vitest';
import { invokes, openRig, setFixture } from '../rig/index.js';
import { artifactPath } from './artifacts.js';

const cleanups = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()();
});

async function openNotice(search, fixtures) {
  const rig = await openRig({ fixtures, label: 'permission-notice', viewport: { width: 480, height: 208 } });
  cleanups.push(rig.close);
  await rig.open(`/permission-notice/index.html${search}`);
  await rig.page.waitForSelector('#perm-actions button:nth-child(2)');
  return rig;
}

const state = (page) => page.$$eval('#perm-actions button', (bs) => bs.map((b) => b.disabled));

describe('permission notice in Chromium', () => {
  it('shows German texts for lang=de and disables both buttons while a command runs', async () => {
    const { page } = await openNotice('?lang=de', { permission_notice_dismiss: null });
    expect(await page.title()).toBe('Berechtigung für Bildschirmaufnahme nötig');
    expect(await page.$$eval('#perm-actions button', (bs) => bs.map((b) => b.textContent))).toEqual(['Später', 'Systemeinstellungen öffnen']);
    const during = await page.evaluate(() => {
      const [later, open] = document.querySelectorAll('#perm-actions button');
      later.click();
      open.click();
      return [later.disabled, open.disabled];
    });
    expect(during).toEqual([true, true]);
    await page.waitForFunction(() => window.__fakeBridge.calls.length === 1);
    expect((await invokes(page)).map((c) => [c.cmd, c.args])).toEqual([['permission_notice_dismiss', {}]]);
    expect(await state(page)).toEqual([true, true]);
    await page.screenshot({ path: artifactPath('permission-notice-de.png') });
  });

  it('enables both buttons again when the command fails, then lets the user retry', async () => {
    const { page } = await openNotice('', { permission_notice_open_settings: { __error: 'opener failed' } });
    expect(await page.textContent('#perm-title')).toBe('Screen capture needs permission');
    await page.click('#perm-actions button.primary');
    await page.waitForFunction(() => [...document.querySelectorAll('#perm-actions button')].every((b) => !b.disabled));
    await setFixture(page, 'permission_notice_open_settings', null);
    await page.click('#perm-actions button.primary');
    await page.waitForFunction(() => window.__fakeBridge.calls.length === 2);
    expect(await state(page)).toEqual([true, true]);
  });
});
