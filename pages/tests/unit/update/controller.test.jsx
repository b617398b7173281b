// The update controller's state machine and schedule, the page's updater
// adapter (commands, progress percentages), and the update dialog per phase.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import {
  INITIAL_UPDATE_SNAPSHOT, UpdateDialog, clampPercent, createUpdateController,
} from '../../../assets/ui-kit/index.js';
import { createUpdaterAdapter, progressTracker } from '../../../settings/update/adapter.js';
import { fakeBridge } from '../fake-invoke.js';
import { cleanup, render } from '../render.js';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

// An adapter whose answers the test gives: check() answers `update` (or
// throws `checkError`); each download waits for the test to settle it.
function fakeAdapter({ update = { version: '0.15.0', notes: 'Faster snips' }, checkError } = {}) {
  const downloads = [];
  const adapter = {
    check: vi.fn(async () => {
      if (checkError) throw checkError;
      return update;
    }),
    downloadAndInstall: vi.fn((onPercent) => {
      const d = deferred();
      downloads.push({ ...d, onPercent });
      return d.promise;
    }),
    relaunch: vi.fn(async () => {}),
  };
  return { adapter, downloads };
}

const settle = () => new Promise((resolve) => { setTimeout(resolve, 0); });

// A controller brought to a phase through its own operations.
async function controllerIn(phase, options) {
  const fake = fakeAdapter(options);
  const controller = createUpdateController(fake.adapter);
  if (phase !== 'idle') await controller.checkNow();
  if (['downloading', 'ready', 'error', 'refused'].includes(phase)) controller.accept();
  if (phase === 'ready') fake.downloads[0].resolve();
  if (phase === 'error') fake.downloads[0].reject(new Error('net'));
  if (phase === 'refused') fake.downloads[0].reject(Object.assign(new Error('refused'), { refused: 'version' }));
  await settle();
  expect(controller.getSnapshot().phase).toBe(phase);
  return { controller, ...fake };
}

describe('update controller', () => {
  it.each([
    ['offered', 'accept', 'downloading'],
    ['offered', 'dismiss', 'idle'],
    ['offered', 'retry', 'offered'],
    ['offered', 'installAndRelaunch', 'offered'],
    ['downloading', 'dismiss', 'downloading'],
    ['downloading', 'retry', 'downloading'],
    ['downloading', 'accept', 'downloading'],
    ['error', 'retry', 'downloading'],
    ['error', 'dismiss', 'idle'],
    ['error', 'accept', 'error'],
    // A refused package would be refused again: no retry, only dismiss.
    ['refused', 'retry', 'refused'],
    ['refused', 'accept', 'refused'],
    ['refused', 'dismiss', 'idle'],
    ['ready', 'dismiss', 'ready'],
    ['ready', 'accept', 'ready'],
    ['ready', 'installAndRelaunch', 'ready'],
    ['idle', 'accept', 'idle'],
  ])('%s --%s--> %s', async (from, action, to) => {
    const { controller, adapter } = await controllerIn(from);
    await controller[action]();
    expect(controller.getSnapshot().phase).toBe(to);
    expect(adapter.relaunch).toHaveBeenCalledTimes(from === 'ready' && action === 'installAndRelaunch' ? 1 : 0);
    if (to === 'idle') expect(controller.getSnapshot()).toEqual(INITIAL_UPDATE_SNAPSHOT);
  });

  it('a check answers available, up-to-date or error and only an update changes the snapshot', async () => {
    const found = await controllerIn('idle');
    expect(await found.controller.checkNow()).toBe('available');
    expect(found.controller.getSnapshot()).toEqual({
      phase: 'offered', version: '0.15.0', notes: 'Faster snips', percent: 0, refused: null,
    });
    expect(await found.controller.checkNow()).toBe('available');
    expect(found.adapter.check).toHaveBeenCalledTimes(1);

    const none = await controllerIn('idle', { update: null });
    expect(await none.controller.checkNow()).toBe('up-to-date');
    const failing = await controllerIn('idle', { checkError: new Error('feed') });
    expect(await failing.controller.checkNow()).toBe('error');
    for (const { controller } of [none, failing]) expect(controller.getSnapshot()).toBe(INITIAL_UPDATE_SNAPSHOT);

    const noNotes = await controllerIn('offered', { update: { version: '1.0.0' } });
    expect(noNotes.controller.getSnapshot().notes).toBe('');
  });

  it('checks are single-flight: callers during a check share its answer', async () => {
    const gate = deferred();
    const adapter = { check: vi.fn(() => gate.promise), downloadAndInstall: vi.fn(), relaunch: vi.fn() };
    const controller = createUpdateController(adapter);
    const answers = Promise.all([controller.checkNow(), controller.checkNow()]);
    gate.resolve(null);
    expect(await answers).toEqual(['up-to-date', 'up-to-date']);
    expect(adapter.check).toHaveBeenCalledTimes(1);
    await controller.checkNow();
    expect(adapter.check).toHaveBeenCalledTimes(2);
  });

  it('a download goes to ready at 100; a failure keeps the percent and ignores later progress', async () => {
    const { controller, downloads } = await controllerIn('downloading');
    const seen = [];
    controller.subscribe((s) => seen.push(s.percent));
    for (const value of [12.7, 99.7, 100, -5, Number.NaN, '50', Infinity, 40]) downloads[0].onPercent(value);
    expect(seen).toEqual([12, 99, 99, 0, 0, 0, 0, 40]);
    downloads[0].resolve();
    await settle();
    expect(controller.getSnapshot()).toMatchObject({ phase: 'ready', percent: 100 });

    const failed = await controllerIn('downloading');
    failed.downloads[0].onPercent(33);
    failed.downloads[0].reject(new Error('cut'));
    await settle();
    failed.downloads[0].onPercent(80);
    expect(failed.controller.getSnapshot()).toMatchObject({ phase: 'error', percent: 33 });
    failed.controller.retry();
    expect(failed.controller.getSnapshot()).toMatchObject({ phase: 'downloading', percent: 0 });
    expect(failed.adapter.downloadAndInstall).toHaveBeenCalledTimes(2);
  });

  it('a refused package ends in "refused" with its kind and never downloads again by itself', async () => {
    const { controller, downloads, adapter } = await controllerIn('downloading');
    downloads[0].onPercent(60);
    downloads[0].reject(Object.assign(new Error('update refused: signature'), { refused: 'signature' }));
    await settle();
    expect(controller.getSnapshot()).toMatchObject({ phase: 'refused', refused: 'signature', percent: 60 });
    expect(await controller.checkNow()).toBe('available');
    controller.dismiss();
    expect(controller.getSnapshot()).toEqual(INITIAL_UPDATE_SNAPSHOT);
    expect(adapter.downloadAndInstall).toHaveBeenCalledTimes(1);
  });

  it('clampPercent keeps the whole part within 0..99', () => {
    expect([0, 0.9, 42.5, 99.99, 100, 250, -1, null, undefined, '7'].map(clampPercent)).toEqual([0, 0, 42, 99, 99, 99, 0, 0, 0, 0]);
  });

  it('controllers over one adapter share one download unless deduplication is off', async () => {
    for (const [dedupeDownloads, calls] of [[true, 1], [false, 2]]) {
      const { adapter, downloads } = fakeAdapter();
      const pair = [createUpdateController(adapter, { dedupeDownloads }), createUpdateController(adapter, { dedupeDownloads })];
      for (const c of pair) await c.checkNow();
      for (const c of pair) c.accept();
      await settle();
      expect(adapter.downloadAndInstall).toHaveBeenCalledTimes(calls);
      downloads[0].onPercent(25);
      for (const d of downloads) d.resolve();
      await settle();
      expect(pair.map((c) => c.getSnapshot().phase)).toEqual(['ready', 'ready']);
    }
  });

  it('schedules the first check after 10 s and then every 4 hours; manual checks move nothing', async () => {
    vi.useFakeTimers();
    const hours4 = 4 * 60 * 60 * 1000;
    const { adapter } = fakeAdapter({ update: null });
    const controller = createUpdateController(adapter, { checkSchedule: { initialDelayMs: 10_000, intervalMs: hours4 } });
    controller.startSchedule();
    controller.startSchedule();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(adapter.check).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(adapter.check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(hours4 / 2);
    await controller.checkNow();
    expect(adapter.check).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(hours4 / 2 - 1);
    expect(adapter.check).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(adapter.check).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(hours4 * 2);
    expect(adapter.check).toHaveBeenCalledTimes(5);
    controller.dispose();
    await vi.advanceTimersByTimeAsync(hours4 * 2);
    expect(adapter.check).toHaveBeenCalledTimes(5);
    expect(vi.getTimerCount()).toBe(0);

    const unscheduled = createUpdateController(adapter);
    unscheduled.startSchedule();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('updater adapter', () => {
  it('turns progress events into percentages', () => {
    const seen = [];
    const track = progressTracker((p) => seen.push(p));
    const events = [
      { event: 'Started', data: { contentLength: 1000 } },
      { event: 'Progress', data: { chunkLength: 250 } },
      { event: 'Progress', data: { chunkLength: 500 } },
      { event: 'Progress', data: { chunkLength: 249 } },
      { event: 'Finished' },
      { event: 'Started', data: {} },
      { event: 'Progress', data: { chunkLength: 4096 } },
      { event: 'Finished' },
    ];
    events.forEach(track);
    expect(seen).toEqual([25, 75, 99, 100, 0, 100]);
  });

  function bridgeAdapter(fixtures) {
    const bridge = fakeBridge({ update_auto_check_enabled: true, update_check: null, update_restart: null, ...fixtures });
    const listeners = new Map();
    const listen = vi.fn(async (event, handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    });
    const errors = [];
    const adapter = createUpdaterAdapter({
      invoke: bridge.invoke, listen, updateEnabled: () => bridge.invoke('update_auto_check_enabled'),
      console: { error: (text) => errors.push(text) },
    });
    return { bridge, adapter, listeners, errors };
  }

  it('checks only while update checks are on and keeps what it found', async () => {
    for (const enabled of [false, { __error: 'x' }]) {
      const off = bridgeAdapter({ update_auto_check_enabled: enabled, update_check: { version: '9.9.9' } });
      expect(await off.adapter.check()).toBeNull();
      expect(off.bridge.names()).toEqual(['update_auto_check_enabled']);
    }
    const on = bridgeAdapter({ update_check: { version: '0.15.0', body: null, date: '2026-10-04', currentVersion: '0.14.1' } });
    expect(await on.adapter.check()).toEqual({ version: '0.15.0', notes: '' });
    const failing = bridgeAdapter({ update_check: { __error: 'feed unreachable' } });
    await expect(failing.adapter.check()).rejects.toBe('feed unreachable');
    expect(failing.errors).toEqual(['update check failed']);
  });

  it('downloads the checked version, reporting progress from its event, and restarts', async () => {
    const gate = deferred();
    const t = bridgeAdapter({ update_check: { version: '0.15.0', body: 'Notes' }, update_download_and_install: () => gate.promise });
    await expect(t.adapter.downloadAndInstall(() => {})).rejects.toThrow('updater: no pending update (check first)');
    await t.adapter.check();
    const seen = [];
    const done = t.adapter.downloadAndInstall((p) => seen.push(p));
    await settle();
    expect(t.bridge.of('update_download_and_install')).toEqual([{ version: '0.15.0' }]);
    const progress = t.listeners.get('update://progress');
    progress({ payload: { event: 'Started', data: { contentLength: 200 } } });
    progress({ payload: { event: 'Progress', data: { chunkLength: 150 } } });
    gate.resolve(null);
    await done;
    expect(seen).toEqual([75]);
    expect(t.listeners.has('update://progress')).toBe(false);
    await t.adapter.relaunch();
    expect(t.bridge.names().at(-1)).toBe('update_restart');

    const failing = bridgeAdapter({ update_check: { version: '0.15.0' }, update_download_and_install: { __error: 'network down' } });
    await failing.adapter.check();
    await expect(failing.adapter.downloadAndInstall(() => {})).rejects.toBe('network down');
    expect(failing.errors).toEqual(['update download/install failed']);
    expect(failing.listeners.size).toBe(0);
  });

  it('tells a refused package from a failed download', async () => {
    for (const [code, refused] of [['update_refused_signature', 'signature'], ['update_refused_version', 'version']]) {
      const t = bridgeAdapter({ update_check: { version: '0.15.0' }, update_download_and_install: { __error: code } });
      await t.adapter.check();
      const error = await t.adapter.downloadAndInstall(() => {}).catch((e) => e);
      expect(error, code).toBeInstanceOf(Error);
      expect(error.refused, code).toBe(refused);
    }
  });
});

describe('update dialog', () => {
  const snap = (phase, extra = {}) => ({ phase, version: '0.15.0', notes: '', percent: 0, ...extra });
  const view = (snapshot, lang = 'en', refusedText = undefined) => {
    const handlers = { onAccept: vi.fn(), onDismiss: vi.fn(), onRetry: vi.fn(), onInstall: vi.fn() };
    const r = render(<UpdateDialog snapshot={snapshot} lang={lang} refusedText={refusedText} {...handlers} />);
    return { r, handlers };
  };
  const buttons = (r) => r.$$('.qen-dialog-actions button').map((b) => [b.className, b.textContent]);

  it.each([
    ['offered', { notes: '<b>Faster</b> snips' }, null, [['qen-btn qen-btn-ghost', 'Later'], ['qen-btn qen-btn-primary', 'Update now']], null],
    ['downloading', { percent: 42 }, 'Downloading update… 42%', null, '42%'],
    ['ready', { percent: 100 }, 'Update downloaded and ready to install.', [['qen-btn qen-btn-primary', 'Install and Restart']], '100%'],
    ['error', { percent: 30 }, 'Update download failed.', [['qen-btn qen-btn-ghost', 'Later'], ['qen-btn qen-btn-primary', 'Retry']], null],
    ['refused', { percent: 30, refused: 'version' }, 'Signed as another version.', [['qen-btn qen-btn-primary', 'Close']], null],
  ])('%s shows its status, bar and buttons', (phase, extra, status, actions, width) => {
    const { r } = view(snap(phase, extra), 'en', 'Signed as another version.');
    const dialog = r.$('dialog');
    expect(dialog.className).toBe('qen-dialog qen-update');
    expect(dialog.open).toBe(true);
    expect(r.$('.qen-dialog-title').textContent).toBe('New version 0.15.0');
    expect(r.$('.qen-update-status')?.textContent ?? null).toBe(status);
    expect(r.$('.qen-update-status')?.classList.contains('is-error') ?? false).toBe(phase === 'error' || phase === 'refused');
    expect(r.$('.qen-dialog-actions') ? buttons(r) : null).toEqual(actions);
    expect(r.$('.qen-update-bar')?.style.width ?? null).toBe(width);
    expect(r.$('.qen-update-notes')?.textContent ?? null).toBe(phase === 'offered' ? '<b>Faster</b> snips' : null);
  });

  it('wires each button and lets Escape dismiss only an offer, an error or a refusal', () => {
    for (const [phase, name, handler] of [['offered', 'Update now', 'onAccept'], ['offered', 'Later', 'onDismiss'],
      ['error', 'Retry', 'onRetry'], ['ready', 'Install and Restart', 'onInstall'], ['refused', 'Close', 'onDismiss']]) {
      const { r, handlers } = view(snap(phase));
      act(() => r.$$('button').find((b) => b.textContent === name).click());
      expect(handlers[handler], `${phase} ${name}`).toHaveBeenCalledTimes(1);
      cleanup();
    }
    for (const [phase, dismissed] of [['offered', 1], ['error', 1], ['refused', 1], ['downloading', 0], ['ready', 0]]) {
      const { r, handlers } = view(snap(phase));
      const cancel = new Event('cancel', { cancelable: true });
      act(() => r.$('dialog').dispatchEvent(cancel));
      expect(cancel.defaultPrevented).toBe(true);
      expect(handlers.onDismiss, phase).toHaveBeenCalledTimes(dismissed);
      expect(r.$('dialog').open).toBe(true);
      cleanup();
    }
  });

  it('renders nothing while idle; speaks the kit language, Chinese by default', () => {
    expect(view(INITIAL_UPDATE_SNAPSHOT).r.container.innerHTML).toBe('');
    expect(view(snap('downloading', { percent: 7 }), 'de').r.$('.qen-update-status').textContent).toBe('Update wird geladen… 7%');
    const r = render(<UpdateDialog snapshot={snap('offered', { version: null })} />);
    expect(r.$('.qen-dialog-title').textContent).toBe('发现新版本 ');
    expect(view(snap('offered'), 'fr').r.$('.qen-btn-primary').textContent).toBe('Update now');
  });
});
