// The preferences application's account section and update dialog with the
// page's own glue and adapter over the fake bridge: sign-in from the button
// and from the back end's login request, the callback, errors, sign-out, the
// manual update check and the offer through to the restart.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup } from '../render.js';
import { scriptedFetch, serviceSession } from '../account/fake-service.js';
import {
  ACCOUNT_ORIGIN, SETTINGS, click, deferred, openApp, section, settle, settleUntil, toast,
} from './harness.jsx';

vi.setConfig({ testTimeout: 20000 });

afterEach(async () => {
  await settle();
  cleanup();
});

const panel = () => document.querySelector('#sec-account .qen-account');
const panelButton = () => panel().querySelector('button');
const panelError = () => panel().querySelector('.qen-account-error')?.textContent ?? '';

async function openAccount({ steps = [], fixtures = {} } = {}) {
  const service = scriptedFetch(steps);
  const view = await openApp({ fixtures, accountOptions: { fetch: service.fetch, sleep: async () => {} } });
  click(section('account'));
  return { view, service };
}

describe('account section', () => {
  it('shows the loading view until the snapshot is read', async () => {
    const read = deferred();
    const service = scriptedFetch();
    await openApp({ fixtures: { read_snapshot: () => read.promise }, accountOptions: { fetch: service.fetch } });
    expect(panel().querySelector('.qen-account-loading').textContent).toBe('Loading account…');
    read.resolve(null);
    await settle();
    expect(panel().querySelector('.qen-account-empty-title').textContent).toBe('Sign in to Morvane');
  });

  it('signs in: "Opening…" until the callback arrives, then the e-mail and the date', async () => {
    const { view, service } = await openAccount({
      steps: [{ status: 200, body: {} }, { status: 200, body: serviceSession({ email: 'ana@example.org' }) }],
    });
    click(panelButton());
    const [{ url }] = await settleUntil(() => {
      expect(view.bridge.of('shell_open_external')).toHaveLength(1);
      return view.bridge.of('shell_open_external');
    });
    expect(url.startsWith(`${ACCOUNT_ORIGIN}/login/?client_id=tarvio&redirect_uri=tarvio%3A%2F%2Fauth%2Fcallback&code_challenge=`)).toBe(true);
    expect([panelButton().textContent, panelButton().disabled]).toEqual(['Opening…', true]);

    view.fire('account://callback', 'tarvio://auth/callback?code=abc');
    await settleUntil(() => expect(panel().querySelector('.qen-account-email').textContent).toBe('ana@example.org'));
    expect(service.posts('/v1/auth/token')).toHaveLength(1);
    expect(panel().querySelector('.qen-account-row:not(.qen-account-detail) button').disabled).toBe(false);
    const year = String(new Date().getFullYear());
    expect(panel().querySelector('.qen-account-detail .qen-account-value').textContent).toContain(year);
    const stored = JSON.parse(view.bridge.of('write_snapshot').at(-1).data);
    expect(Object.keys(stored)).toEqual(['account.session']);
    // The test report's probe follows what the panel shows, once per change.
    expect(view.bridge.of('settings_debug_event').filter((c) => c.name === 'account-view')).toEqual([
      { name: 'account-view', detail: { view: 'signed-out', email: '', button: 'Sign in', enabled: true, error: '' } },
      { name: 'account-view', detail: { view: 'signed-out', email: '', button: 'Opening…', enabled: false, error: '' } },
      { name: 'account-view', detail: { view: 'signed-in', email: 'ana@example.org' } },
    ]);
  });

  it('a sign-in that cannot start or a refused exchange shows the error and frees the button', async () => {
    const blocked = await openAccount({ fixtures: { shell_open_external: { __error: 'blocked external url: x' } } });
    click(panelButton());
    await settleUntil(() => expect(panelError()).toBe('Sign-in could not be started, please try again.'));
    expect([panelButton().textContent, panelButton().disabled]).toEqual(['Sign in', false]);
    cleanup();

    const refused = await openAccount({ steps: [{ status: 200, body: {} }, { status: 400, body: { error: 'invalid_grant' } }] });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    click(panelButton());
    await settleUntil(() => expect(refused.view.bridge.of('shell_open_external')).toHaveLength(1));
    expect(panelButton().disabled).toBe(true);
    refused.view.fire('account://callback', 'tarvio://auth/callback?code=abc');
    await settleUntil(() => expect(panelError()).toBe('Sign-in could not be started, please try again.'));
    expect(panelButton().disabled).toBe(false);
    expect(errors).toHaveBeenCalledWith('account error', 'server', 'HTTP 400');
    errors.mockRestore();
  });

  // A keyring that would not keep the pending sign-in: the error line says
  // what the keyring did, in the page's language, and no browser opens.
  it.each([
    ['en', 'keyring_cancelled: Platform secure storage failure: Object does not exist', 'The keyring prompt was cancelled, so nothing was stored.'],
    ['en', 'keyring_locked: Platform secure storage failure: Cannot create an item in a locked collection', 'The keyring is locked. Unlock it when asked, then try again.'],
    ['de', "keyring_unavailable: Couldn't access platform secure storage: Could not connect", 'Es läuft kein Schlüsselbund-Dienst, daher kann nichts sicher gespeichert werden.'],
  ])('a sign-in the keyring refuses (%s, %j) reads %j', async (language, refusal, text) => {
    const { view } = await openAccount({
      fixtures: { settings_get: { ...SETTINGS, language }, write_snapshot: { __error: refusal } },
    });
    click(panelButton());
    await settleUntil(() => expect(panelError()).toBe(text));
    expect(panelButton().disabled).toBe(false);
    expect(view.bridge.of('shell_open_external')).toEqual([]);
  });

  it('the back end\'s login request signs in only when signed out', async () => {
    const session = JSON.stringify({ ...serviceSession(), obtained_at: Math.floor(Date.now() / 1000) });
    const signedIn = await openAccount({ fixtures: { read_snapshot: JSON.stringify({ 'account.session': session }) } });
    signedIn.view.fire('account://login-request', null);
    await settle();
    expect(signedIn.view.bridge.of('shell_open_external')).toEqual([]);
    cleanup();

    const read = deferred();
    const loading = await openAccount({ fixtures: { read_snapshot: () => read.promise } });
    loading.view.fire('account://login-request', null);
    read.resolve(JSON.stringify({ 'account.session': session }));
    await settle();
    expect(loading.view.bridge.of('shell_open_external')).toEqual([]);
    expect(panel().querySelector('.qen-account-email')).not.toBeNull();
    cleanup();

    const signedOut = await openAccount({ steps: [{ status: 200, body: {} }] });
    signedOut.view.fire('account://login-request', null);
    await settleUntil(() => expect(signedOut.view.bridge.of('shell_open_external')).toHaveLength(1));
    expect(panelButton().textContent).toBe('Opening…');
  });

  it('signs out; a failed sign-out shows "Sign out failed"', async () => {
    const session = JSON.stringify({ ...serviceSession({ refresh: 'r-1' }), obtained_at: Math.floor(Date.now() / 1000) });
    const { view, service } = await openAccount({
      fixtures: { read_snapshot: JSON.stringify({ 'account.session': session }) }, steps: [{ status: 200, body: { ok: true } }],
    });
    const logout = () => panel().querySelector('.qen-account-row:not(.qen-account-detail) button');
    const original = view.account.logout;
    view.account.logout = () => Promise.reject(new Error('x'));
    click(logout());
    await settle();
    expect(panelError()).toBe('Sign out failed');
    view.account.logout = original;
    click(logout());
    await settle();
    expect(service.posts('/v1/auth/logout')[0].body).toEqual({ refresh_token: 'r-1' });
    expect(panel().querySelector('.qen-account-empty')).not.toBeNull();
    expect(panelError()).toBe('');
  });
});

describe('updates', () => {
  const update = { version: '0.15.0', body: 'Faster snips', date: '2026-10-04', currentVersion: '0.14.1' };
  const checkButton = () => document.querySelector('.qen-about .qen-btn');

  it.each([
    ['switched off', { update_auto_check_enabled: false, update_check: update }, 'Update service is not configured in this build.', false],
    ['up to date', { update_check: null }, 'You are on the latest version.', true],
    ['an update', { update_check: update }, 'Version 0.15.0 available — confirm in the dialog.', true],
    ['a failed check', { update_check: { __error: 'feed unreachable' } }, 'Update check failed. Please check the network and try again.', false],
  ])('the about panel\'s check with %s toasts its outcome', async (_, fixtures, text, ok) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = await openApp({ fixtures });
    click(section('about'));
    click(checkButton());
    expect(checkButton().textContent).toBe(fixtures.update_auto_check_enabled === false ? 'Check for updates' : 'Checking…');
    await settle();
    expect([toast().textContent, toast().className]).toEqual([text, ok ? 'toast show' : 'toast show err']);
    expect([checkButton().textContent, checkButton().disabled]).toEqual(['Check for updates', false]);
    expect(view.bridge.of('update_check')).toHaveLength(fixtures.update_auto_check_enabled === false ? 0 : 1);
    expect(view.bridge.of('settings_window_show')).toHaveLength(text.startsWith('Version') ? 1 : 0);
    errors.mockRestore();
  });

  // A package refused for what it is says why in the page's language, and
  // offers no retry: it would be refused again.
  it.each([
    ['update_refused_signature', 'en', 'This update was not signed by us. It was not installed.', 'Close'],
    ['update_refused_version', 'en', 'This update names a different version than the one offered. It was not installed.', 'Close'],
    ['update_refused_version', 'de', 'Dieses Update nennt eine andere Version als angeboten. Es wurde nicht installiert.', 'Schließen'],
  ])('a package refused with %s (%s) says so without Retry', async (code, language, text, close) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = await openApp({
      fixtures: {
        settings_get: { ...SETTINGS, language },
        update_check: update, update_download_and_install: { __error: code }, settings_window_show: null,
      },
      updateOptions: { checkSchedule: { initialDelayMs: 0 } },
    });
    await settle();
    const dialog = () => document.querySelector('dialog.qen-update');
    click([...dialog().querySelectorAll('button')].find((b) => b.classList.contains('qen-btn-primary')));
    await settle();
    expect(dialog().dataset.phase).toBe('refused');
    expect(dialog().querySelector('.qen-update-status').textContent).toBe(text);
    expect([...dialog().querySelectorAll('.qen-dialog-actions button')].map((b) => b.textContent)).toEqual([close]);
    const probe = view.bridge.of('settings_debug_event').filter((c) => c.name === 'update-view').at(-1).detail;
    expect(probe).toMatchObject({ phase: 'refused', status: text, actions: [close] });
    click(dialog().querySelector('.qen-btn-primary'));
    await settle();
    expect(dialog()).toBeNull();
    expect(view.bridge.of('update_download_and_install')).toHaveLength(1);
    errors.mockRestore();
  });

  it('an offer brings the window forward, downloads with progress and restarts', async () => {
    const download = deferred();
    const view = await openApp({
      fixtures: { update_check: update, update_download_and_install: () => download.promise, settings_window_show: null, update_restart: null },
      updateOptions: { checkSchedule: { initialDelayMs: 0 } },
    });
    await settle();
    const dialog = () => document.querySelector('dialog.qen-update');
    expect(dialog().querySelector('.qen-dialog-title').textContent).toBe('New version 0.15.0');
    expect(dialog().querySelector('.qen-update-notes').textContent).toBe('Faster snips');
    expect(view.bridge.of('settings_window_show')).toHaveLength(1);

    click([...dialog().querySelectorAll('button')].find((b) => b.textContent === 'Update now'));
    await settle();
    expect(view.bridge.of('update_download_and_install')).toEqual([{ version: '0.15.0' }]);
    view.fire('update://progress', { event: 'Started', data: { contentLength: 400 } });
    view.fire('update://progress', { event: 'Progress', data: { chunkLength: 200 } });
    expect(dialog().querySelector('.qen-update-status').textContent).toBe('Downloading update… 50%');
    expect(dialog().querySelector('.qen-dialog-actions')).toBeNull();
    download.resolve(null);
    await settle();
    expect(dialog().querySelector('.qen-update-bar').style.width).toBe('100%');
    // The test report's probe follows the dialog's phase and bar.
    expect(view.bridge.of('settings_debug_event').filter((c) => c.name === 'update-view')
      .map((c) => [c.detail.phase, c.detail.percent])).toEqual([
      ['idle', null], ['offered', null], ['downloading', 0], ['downloading', 50], ['ready', 100],
    ]);
    click(dialog().querySelector('.qen-btn-primary'));
    await settle();
    expect(view.bridge.names().at(-1)).toBe('update_restart');
  });
});
