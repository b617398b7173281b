// The built preferences page in Chromium with the fake bridge: a full record,
// a sync status and history, and a settings_save that answers like the back
// end.
import { openRig } from '../../../tests/rig/index.js';
import { SETTINGS, backEndSave } from '../../rig/settings-fixtures.js';

export { SETTINGS };

export function historyRecords(count) {
  return Array.from({ length: count }, (_, i) => ({
    remotePath: `Tarvio/2026/10/snip-${String(i).padStart(3, '0')}.png`,
    bytes: 20480,
    status: i % 7 === 3 ? 'failed' : 'success',
    error: i % 7 === 3 ? 'sync_server_error: 507 Insufficient Storage' : null,
    attempts: i % 7 === 3 ? 5 : 1,
    finalOutcome: true,
    finishedAt: `2026-10-04 12:${String(Math.floor(i / 60) % 60).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`,
  }));
}

export function fixturesFor(settings = SETTINGS, extra = {}) {
  return {
    settings_get: settings,
    settings_default_quick_save_path: '/home/me/Desktop/Screenshot-$yyyyMMdd-HHmmss$.png',
    settings_choose_quick_save_dir: '/home/me/Pictures',
    update_version: '0.14.1',
    update_auto_check_enabled: true,
    ocr_available: true,
    shell_open_external: null,
    settings_window_minimize: null,
    settings_window_close: null,
    'plugin:window|is_maximized': false,
    'plugin:window|toggle_maximize': null,
    sync_status: { phase: { phase: 'idle' }, last: { finishedAt: '2026-10-04 12:00:02' }, failedPending: 2, hasPassword: true },
    sync_history: historyRecords(120),
    sync_set_password: null,
    sync_test_connection: null,
    sync_retry: true,
    ...extra,
  };
}

// settings_save is answered in the test process, like the back end would.
export async function installBackEndSave(page) {
  await page.exposeFunction('__backEndSave', backEndSave);
  await page.evaluate(() => window.__fakeBridge.setHandler('settings_save', (args) => window.__backEndSave(args)));
}

// Opens the page and waits for the form. Resolves to the rig.
export async function openSettings({ settings = SETTINGS, extra = {}, viewport = { width: 880, height: 640 } } = {}) {
  const rig = await openRig({ fixtures: fixturesFor(settings, extra), label: 'settings', viewport });
  await rig.open('/settings/index.html');
  await rig.page.waitForSelector('#settings-form');
  await installBackEndSave(rig.page);
  return rig;
}

export const calls = (page, cmd) => page.evaluate((name) => window.__fakeBridge.calls.filter((c) => c.cmd === name).map((c) => c.args), cmd);

export const waitForCalls = (page, cmd, count) => page.waitForFunction(
  ([name, n]) => window.__fakeBridge.calls.filter((c) => c.cmd === name).length >= n, [cmd, count],
);
