// The sync section in the preferences application (jsdom): field saves,
// password ordering and handling, the actions with their pre-check, the
// status lines and the history dialog.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { cleanup } from '../render.js';
import { SETTINGS, click, deferred, leave, openApp, press, section, settle, type } from './harness.jsx';

// Each case renders the whole application; on a busy machine that outlasts
// the default 5 s.
vi.setConfig({ testTimeout: 20000 });

afterEach(async () => {
  await settle();
  cleanup();
  vi.restoreAllMocks();
});

const STATUS = { phase: { phase: 'idle' }, last: null, failedPending: 0, hasPassword: true };
const SECRET = 'hunter2-secret';

const record = (i, extra = {}) => ({
  remotePath: `Tarvio/2026/shot-${i}.png`, bytes: 10, status: 'success', error: null, attempts: 1, finalOutcome: true,
  finishedAt: `2026-10-04 12:00:${String(i % 60).padStart(2, '0')}`, ...extra,
});

async function openSync(fixtures = {}) {
  const view = await openApp({
    fixtures: {
      sync_status: STATUS, sync_history: [], sync_set_password: null, sync_test_connection: null,
      sync: { uploaded: 1, skipped: 0, failed: 0, error: null }, sync_retry: true, ...fixtures,
    },
  });
  click(section('sync'));
  await settle();
  const sent = () => view.bridge.names().filter((c) => c.startsWith('sync') || c === 'settings_save');
  const message = () => view.$('.sync-message')?.textContent ?? null;
  const button = (which) => view.$(`[data-sync="${which}"]`);
  return { ...view, sent, message, button };
}

describe('sync fields', () => {
  it('opening the section refreshes status and history; a changed field saves and refreshes again', async () => {
    const view = await openSync();
    expect(view.sent()).toEqual(['sync_status', 'sync_history']);
    type(view.field('syncServerUrl'), '  https://dav.test/other  ');
    leave(view.field('syncServerUrl'));
    await settle();
    expect(view.sent()).toEqual(['sync_status', 'sync_history', 'settings_save', 'sync_status', 'sync_history']);
    expect(view.bridge.of('settings_save')[0].candidate.sync).toEqual({ ...SETTINGS.sync, serverUrl: 'https://dav.test/other' });
  });

  it('an unchanged field, or an emptied remote folder, saves nothing', async () => {
    const view = await openSync();
    type(view.field('syncUsername'), ' me ');
    leave(view.field('syncUsername'));
    type(view.field('syncRemoteDir'), '  ');
    leave(view.field('syncRemoteDir'));
    await settle();
    expect(view.bridge.of('settings_save')).toEqual([]);
  });

  it('the switch saves the group with the new state', async () => {
    const view = await openSync();
    click(view.field('syncEnabled'));
    await settle();
    expect(view.bridge.of('settings_save')[0].candidate.sync.enabled).toBe(false);
    expect(view.field('syncEnabled').checked).toBe(false);
  });
});

describe('password', () => {
  it('Enter right after editing the user name stores under the new name: the store waits for that save', async () => {
    const save = deferred();
    const logged = [];
    for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
      vi.spyOn(console, level).mockImplementation((...args) => logged.push(args.map(String).join(' ')));
    }
    const view = await openSync({ settings_save: () => save.promise, sync_status: { ...STATUS, hasPassword: false } });
    type(view.field('syncUsername'), 'newname');
    type(view.field('syncPassword'), SECRET);
    const enter = press(view.field('syncPassword'), 'Enter');
    expect(enter.defaultPrevented).toBe(true);
    expect(view.field('syncPassword').value).toBe('');
    await settle();
    expect(view.sent().slice(2)).toEqual(['settings_save']);
    view.bridge.answers.sync_status = STATUS;
    save.resolve({ ok: true, config: { ...SETTINGS, sync: { ...SETTINGS.sync, username: 'newname' } } });
    await settle();
    expect(view.sent().slice(2, 4)).toEqual(['settings_save', 'sync_set_password']);
    expect(view.bridge.of('sync_set_password')).toEqual([{ password: SECRET }]);
    expect(view.message()).toBe('Password saved');
    expect(view.$('.sync-password-hint').textContent).toBe('Saved');
    const elsewhere = view.bridge.calls.filter((c) => c.cmd !== 'sync_set_password');
    expect(JSON.stringify(elsewhere)).not.toContain(SECRET);
    expect(logged.join('\n')).not.toContain(SECRET);
    expect(document.body.innerHTML).not.toContain(SECRET);
  });

  it.each([
    [true, 'Password cleared', [{ password: '' }]],
    [false, null, []],
  ])('Enter in the empty field with a stored password %s', async (stored, text, stores) => {
    const view = await openSync({ sync_status: { ...STATUS, hasPassword: stored } });
    press(view.field('syncPassword'), 'Enter');
    await settle();
    expect(view.bridge.of('sync_set_password')).toEqual(stores);
    expect(view.message()).toBe(text);
  });

  it.each([
    ['sync_username_missing', 'Fill in the account first, then save the password'],
    ['keyring locked', 'Could not save password: keyring locked'],
    ["keyring_unavailable: Couldn't access platform secure storage: no bus", 'No keyring service is running, so nothing can be stored safely.'],
    ['keyring_cancelled: Platform secure storage failure: Object does not exist at path "/org/freedesktop/secrets/collection/login"',
      'The keyring prompt was cancelled, so nothing was stored.'],
  ])('a store refused with %j reads %j', async (error, text) => {
    const view = await openSync({ sync_set_password: { __error: error } });
    type(view.field('syncPassword'), 'x');
    press(view.field('syncPassword'), 'Enter');
    await settle();
    expect(view.message()).toBe(text);
    expect(view.$('.sync-message').className).toContain('err');
  });
});

describe('actions', () => {
  it('Test connection with an empty server URL asks for it, sends nothing and ends at once', async () => {
    const view = await openSync({ settings_get: { ...SETTINGS, sync: { ...SETTINGS.sync, serverUrl: '' } } });
    click(view.button('test'));
    await settle();
    expect(view.message()).toBe('Fill in the server URL first');
    expect(view.sent()).toEqual(['sync_status', 'sync_history']);
    expect(view.button('test').disabled).toBe(false);
  });

  it('asks for the account, then for a password when none is stored', async () => {
    const view = await openSync({ sync_status: { ...STATUS, hasPassword: false } });
    type(view.field('syncUsername'), ' ');
    click(view.button('now'));
    await settle();
    expect(view.message()).toBe('Fill in the account first');
    type(view.field('syncUsername'), 'me');
    click(view.button('now'));
    await settle();
    expect(view.message()).toBe('Type the app password first (press Enter to save it)');
  });

  // A password store that waits for the keyring's prompt: "Sync now" says
  // so instead of asking for a password, and waits for the store. A
  // cancelled prompt ends the action with what the keyring did, nothing sent.
  it.each([
    ['cancelled', { __error: 'keyring_cancelled: Platform secure storage failure: Object does not exist' }],
    ['answered', null],
  ])('Sync now while a password store waits for the keyring (prompt %s)', async (outcome, answer) => {
    const store = deferred();
    const view = await openSync({
      sync_status: { ...STATUS, hasPassword: false }, sync_set_password: () => store.promise,
    });
    type(view.field('syncPassword'), SECRET);
    press(view.field('syncPassword'), 'Enter');
    await settle();
    click(view.button('now'));
    await settle();
    expect(view.message()).toBe('Waiting for the keyring: answer its prompt first.');
    expect(view.button('now').disabled).toBe(true);
    if (answer) store.reject(answer.__error);
    else store.resolve(null);
    await settle();
    if (outcome === 'cancelled') {
      expect(view.message()).toBe('The keyring prompt was cancelled, so nothing was stored.');
      expect(view.bridge.of('sync')).toEqual([]);
    } else {
      expect(view.message()).toBe('Synced 1 screenshot(s)');
      expect(view.bridge.of('sync')).toHaveLength(1);
    }
    expect(view.button('now').disabled).toBe(false);
  });

  it('a password the locked keyring would not give is said as such before an action', async () => {
    const view = await openSync({
      sync_status: { ...STATUS, hasPassword: false, passwordError: 'keyring_locked: Platform secure storage failure: the keyring is locked' },
    });
    click(view.button('test'));
    await settle();
    expect(view.message()).toBe('The keyring is locked. Unlock it when asked, then try again.');
    expect(view.bridge.of('sync_test_connection')).toEqual([]);
  });

  it('Test connection saves the changed group, stores the typed password, then tests; busy meanwhile', async () => {
    const test = deferred();
    const view = await openSync({ sync_test_connection: () => test.promise });
    type(view.field('syncRemoteDir'), 'Shots');
    type(view.field('syncPassword'), SECRET);
    click(view.button('test'));
    await settle();
    expect(view.button('test').textContent).toBe('Testing…');
    expect([view.button('test').disabled, view.button('now').disabled]).toEqual([true, true]);
    test.resolve(null);
    await settle();
    const order = view.sent().slice(2).filter((c) => !['sync_status', 'sync_history'].includes(c));
    expect(order).toEqual(['settings_save', 'sync_set_password', 'sync_test_connection']);
    expect(view.bridge.of('settings_save').at(-1).candidate.sync.remoteDir).toBe('Shots');
    expect(view.field('syncPassword').value).toBe('');
    expect(view.message()).toBe('Connection OK');
    expect(view.button('test').textContent).toBe('Test connection');
  });

  it('a refused group save stops the action with "Save failed" and stores no password', async () => {
    const view = await openSync({ settings_save: { ok: false, error: 'nope' } });
    type(view.field('syncServerUrl'), 'https://changed');
    type(view.field('syncPassword'), 'pw');
    click(view.button('test'));
    await settle();
    expect(view.message()).toBe('Save failed');
    expect(view.bridge.of('sync_set_password')).toEqual([]);
    expect(view.bridge.of('sync_test_connection')).toEqual([]);
  });

  it.each([
    ['sync_auth_failed: 401', 'Authentication failed — check account and app password (401)'],
    ['sync_server_error: HTTP 500', 'The server failed — try again later (HTTP 500)'],
  ])('a test refused with %j reads %j', async (error, text) => {
    const view = await openSync({ sync_test_connection: { __error: error } });
    click(view.button('test'));
    await settle();
    expect(view.message()).toBe(text);
  });

  it('Sync now with the switch off saves nothing new and reads "Turn on sync first"', async () => {
    const view = await openSync({
      settings_get: { ...SETTINGS, sync: { ...SETTINGS.sync, enabled: false } }, sync: { __error: 'sync_disabled' },
    });
    click(view.button('now'));
    await settle();
    expect(view.bridge.of('settings_save')).toEqual([]);
    expect(view.bridge.of('sync')).toEqual([{ args: {} }]);
    expect(view.message()).toBe('Turn on sync first');
  });

  it.each([
    [{ uploaded: 3, skipped: 0, failed: 0, error: null }, 'Synced 3 screenshot(s)', 'ok'],
    [{ uploaded: 1, skipped: 0, failed: 2, error: 'sync_network: timeout' }, 'Synced 1, failed 2: Network error (timeout)', 'err'],
    [{ uploaded: 0, skipped: 0, failed: 0, firstError: 'sync_auth_failed' },
      'Not synced: Authentication failed — check account and app password', 'err'],
  ])('Sync now answering %o reads %j', async (answer, text, kind) => {
    const view = await openSync({ sync: answer });
    click(view.button('now'));
    await settle();
    expect(view.message()).toBe(text);
    expect(view.$('.sync-message').className).toContain(kind);
  });
});

describe('status lines', () => {
  it.each([
    [{ ...STATUS, phase: { phase: 'syncing', pending: 3 }, failedPending: 2 }, 'Uploading 3 screenshot(s)… · Never synced',
      '2 upload(s) waiting to retry — they will send automatically'],
    [{ ...STATUS, last: { finishedAt: '2026-10-04 12:00:00' } }, 'Ready · Last sync: 2026-10-04 12:00:00', null],
    [{ ...STATUS, phase: { phase: 'syncing', pending: 1 }, failedPending: 1,
      last: { uploaded: 0, failed: 0, error: null, firstError: 'sync_server_error: HTTP 507', finishedAt: '2026-10-04 12:00:00' } },
    'Uploading 1 screenshot(s)… · Last sync failed: 2026-10-04 12:00:00',
    '1 upload(s) not sent: The server is full — free up space on it (HTTP 507)'],
  ])('%o', async (status, line, failed) => {
    const view = await openSync({ sync_status: status });
    expect(view.$('.sync-status').textContent).toBe(line);
    expect(view.$('.sync-failed-pending')?.textContent ?? null).toBe(failed);
  });

  it('a failed status request removes the line and counts the password as not stored', async () => {
    const view = await openSync({ sync_status: { __error: 'not available' }, sync_history: { __error: 'x' } });
    expect(view.$('.sync-status').textContent).toBe('');
    expect(view.$('.sync-password-hint').textContent).toBe('Not saved yet — type it and press Enter');
    expect(view.$('.sync-history-count').textContent).toBe('No uploads yet');
    expect(view.button('history')).toBeNull();
  });
});

describe('history dialog', () => {
  const records = Array.from({ length: 120 }, (_, i) => record(i, i === 0 ? {
    status: 'failed', attempts: 5, error: 'sync_server_error: 507',
  } : {}));

  it('pages 50 at a time with counts, Previous/Next bounds, and opens again on page 1', async () => {
    const view = await openSync({ sync_history: records });
    expect(view.$('.sync-history-count').textContent).toBe('120');
    click(view.button('history'));
    const dialog = () => document.querySelector('.sync-history-dialog');
    const page = () => dialog().querySelector('.sync-history-page').textContent;
    const nav = (which) => dialog().querySelector(`[data-page="${which}"]`);
    expect(dialog().open).toBe(true);
    expect(dialog().querySelector('.sync-history-summary').textContent).toBe('120 records · 1 failed');
    expect(dialog().querySelectorAll('.sync-history-item')).toHaveLength(50);
    expect(dialog().querySelector('.sync-history-line').textContent)
      .toBe('shot-0.png · Failed ×5 · 2026-10-04 12:00:00 · sync_server_error: 507');
    expect([page(), nav('prev').disabled, nav('next').disabled]).toEqual(['Page 1 / 3', true, false]);
    click(nav('next'));
    click(nav('next'));
    expect([page(), nav('prev').disabled, nav('next').disabled]).toEqual(['Page 3 / 3', false, true]);
    expect(dialog().querySelectorAll('.sync-history-item')).toHaveLength(20);
    const cancel = new Event('cancel', { cancelable: true });
    act(() => dialog().dispatchEvent(cancel));
    expect(cancel.defaultPrevented).toBe(true);
    expect(dialog()).toBeNull();
    click(view.button('history'));
    expect(page()).toBe('Page 1 / 3');
  });

  it('Retry on a final failure re-queues it, refreshes the open list and reports in the group', async () => {
    const view = await openSync({ sync_history: [record(1, { status: 'failed', attempts: 3 }), record(2, { status: 'failed', finalOutcome: false })] });
    click(view.button('history'));
    const retries = document.querySelectorAll('.sync-history-retry');
    expect(retries).toHaveLength(1);
    expect(document.querySelector('.sync-history-summary').textContent).toBe('2 records · 1 failed');
    view.bridge.answers.sync_history = [record(1, { status: 'success', attempts: 4 })];
    click(retries[0]);
    await settle();
    expect(view.bridge.of('sync_retry')).toEqual([{ remotePath: 'Tarvio/2026/shot-1.png' }]);
    expect(view.message()).toBe('Retrying…');
    expect(document.querySelector('.sync-history-summary').textContent).toBe('1 records');
    expect(document.querySelector('.sync-history-dialog').open).toBe(true);
  });

  it.each([[false, 'Retry failed'], [{ __error: 'sync_io: disk' }, 'Local storage error (disk)']])(
    'a retry answering %o reads %j', async (answer, text) => {
      const view = await openSync({ sync_history: [record(1, { status: 'failed' })], sync_retry: answer });
      click(view.button('history'));
      click(document.querySelector('.sync-history-retry'));
      await settle();
      expect(view.message()).toBe(text);
    },
  );
});
