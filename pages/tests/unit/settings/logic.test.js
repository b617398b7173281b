// Pure rules of the preferences page: accelerators, the quick-save preview,
// the sync section's texts and paging, and how a form becomes a candidate.
import { describe, expect, it } from 'vitest';
import { acceleratorText } from '../../../settings/accelerator.js';
import { expandSavePath, pickedSavePath, previewSource } from '../../../settings/save-path.js';
import { candidateFromForm, createQueue } from '../../../settings/save.js';
import {
  changedSyncGroup, clampPage, failedCount, failedPendingText, groupStatus, historyPage, historyPages,
  missingSyncFields, passwordAction, passwordStoreFailure, recordLine, recordStatusText, statusText, syncErrorText, syncResultMessage,
} from '../../../settings/sync/logic.js';
import { messagesFor } from '../../../assets/i18n/index.js';

const sync = messagesFor('en').sync;
const key = (k, mods = {}) => ({ key: k, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });

describe('acceleratorText', () => {
  it.each([
    [key('A', { shiftKey: true }), 'Shift+A'],
    [key('F5', { ctrlKey: true, shiftKey: true }), 'Control+Shift+F5'],
    [key(' ', { altKey: true }), 'Alt+Space'],
    [key('a'), 'A'],
    [key('F1'), 'F1'],
    [key('x', { metaKey: true, shiftKey: true, altKey: true, ctrlKey: true }), 'Control+Alt+Shift+Super+X'],
    [key('OS', { ctrlKey: true }), 'Control+Super'],
    [key('ArrowUp', { altKey: true }), 'Alt+ArrowUp'],
    [key('PrintScreen'), 'PrintScreen'],
    [key('ß'), 'SS'],
  ])('%o records %s', (event, text) => {
    expect(acceleratorText(event)).toBe(text);
  });

  it.each(['Control', 'Alt', 'Shift', 'Meta'])('a lone %s records nothing', (k) => {
    expect(acceleratorText(key(k, { shiftKey: k === 'Shift', ctrlKey: k === 'Control' }))).toBeNull();
  });
});

describe('quick-save preview', () => {
  const at = new Date(2026, 9, 4, 7, 5, 9);
  it.each([
    ['D:\\shots\\$yyyy-MM-dd$\\a:b', 'D:\\shots\\2026-10-04\\a_b.png'],
    ['$x$\\shot', '$x$\\shot.png'],
    ['  C:/Pics//$HH-mm-ss$.jpg  ', 'C:\\Pics\\07-05-09.jpg'],
    ['/home/me/Desktop/Screenshot-$yyyyMMdd-HHmmss$.png', '/home/me/Desktop/Screenshot-20261004-070509.png'],
    ['/home/me/$yyyy$/a|b?<c>*"d"', '/home/me/2026/a_b__c___d_.png'],
    ['//srv/share/x.tar.gz', '/srv/share/x.tar.gz'],
    ['/home/me/shot.jpeg.longextension', '/home/me/shot.jpeg.longextension.png'],
    ['name$MM', 'name$MM.png'],
    ['$MMdd$-$ss', '1004-$ss.png'],
    ['   ', ''],
  ])('%s previews as %s', (text, expected) => {
    expect(expandSavePath(text, at)).toBe(expected);
  });

  it('previews the draft, else the saved path, else the default', () => {
    expect(previewSource({ draft: '', saved: '/a', fallback: '/b' })).toBe('');
    expect(previewSource({ draft: null, saved: '/a', fallback: '/b' })).toBe('/a');
    expect(previewSource({ draft: null, saved: '', fallback: '/b' })).toBe('/b');
  });

  it.each([
    ['C:\\Pics', '', 'C:\\Pics/Screenshot-$yyyyMMdd-HHmmss$.png'],
    ['C:\\Pics', 'D:\\old\\name.jpg', 'C:\\Pics\\name.jpg'],
    ['/home/me/Pictures', '/tmp/$yyyy$/a.png', '/home/me/Pictures/a.png'],
    ['/home/me/Pictures', 'name.png', '/home/me/Pictures/Screenshot-$yyyyMMdd-HHmmss$.png'],
    ['/home/me/Pictures', '/top.png', '/home/me/Pictures/Screenshot-$yyyyMMdd-HHmmss$.png'],
  ])('choosing %s with %j in the field gives %s', (folder, current, expected) => {
    expect(pickedSavePath(folder, current)).toBe(expected);
  });
});

describe('syncErrorText', () => {
  it.each([
    ['sync_not_configured', sync.errNotConfigured],
    ['sync_invalid_url', sync.errInvalidUrl],
    ['sync_auth_failed: 401', `${sync.errAuthFailed} (401)`],
    ['sync_not_found', sync.errNotFound],
    ['sync_network: connection refused: port 80', `${sync.errNetwork} (connection refused: port 80)`],
    [' sync_server_error : 507 ', `${sync.errServerFull} (507)`],
    ['sync_server_error: HTTP 507', 'The server is full — free up space on it (HTTP 507)'],
    ['sync_server_error: HTTP 500', 'The server failed — try again later (HTTP 500)'],
    ['sync_server_error: HTTP 503', `${sync.errServerFailed} (HTTP 503)`],
    ['sync_server_error: HTTP 405', `${sync.errServerError} (HTTP 405)`],
    ['sync_server_error', sync.errServerError],
    ['sync_auth_failed', 'Authentication failed — check account and app password'],
    ['sync_io:', sync.errIo],
    ['sync_username_missing', sync.errUsernameMissing],
    ['sync_disabled', 'Turn on sync first'],
    ['SYNC_IO', 'SYNC_IO'],
    ['something else: detail', 'something else: detail'],
    ['', ''],
  ])('%j reads %j', (error, text) => {
    expect(syncErrorText(error, sync)).toBe(text);
  });

  it('a password store with an unknown code keeps the text after the general sentence', () => {
    expect(passwordStoreFailure('keyring locked', sync)).toBe('Could not save password: keyring locked');
    expect(passwordStoreFailure('sync_username_missing', sync)).toBe(sync.errUsernameMissing);
  });

  // What the keyring did, in the page's language: the whole answer of a
  // password store, the detail of a local storage error (the engine could
  // not read the password), the status's reason before an action.
  it.each(['en', 'de', 'ja'])('keyring refusals read as what the keyring did (%s)', (lang) => {
    const m = messagesFor(lang);
    const cases = [
      ['keyring_cancelled: Platform secure storage failure: Object does not exist at path "/org/freedesktop/secrets/collection/login"', m.keyring.cancelled],
      ['keyring_locked: Platform secure storage failure: Cannot create an item in a locked collection', m.keyring.locked],
      ["keyring_unavailable: Couldn't access platform secure storage: Could not connect", m.keyring.unavailable],
    ];
    for (const [error, text] of cases) {
      expect(passwordStoreFailure(error, m.sync, m.keyring), error).toBe(text);
      expect(syncErrorText(`sync_io: ${error}`, m.sync, m.keyring), error).toBe(text);
      const fields = { serverUrl: 'https://x', username: 'me', password: '', hasPassword: false, passwordError: error };
      expect(missingSyncFields(fields, m.sync, m.keyring), error).toBe(text);
    }
    expect(new Set(cases.map(([, text]) => text)).size).toBe(3);
    expect(missingSyncFields({ serverUrl: 'https://x', username: 'me', password: '', hasPassword: false }, m.sync, m.keyring))
      .toBe(m.sync.missingPassword);
    expect(syncErrorText('sync_io: disk full', m.sync, m.keyring)).toBe(`${m.sync.errIo} (disk full)`);
  });

  // A refusal only scheduled for retry fails nothing yet: the answer's
  // firstError still makes the result a failure.
  it.each([
    [{ uploaded: 2, skipped: 0, failed: 1, error: 'sync_network: timeout', firstError: 'sync_network: timeout' },
      'Synced 2, failed 1: Network error (timeout)', false],
    [{ uploaded: 3, skipped: 1, failed: 0, error: null }, 'Synced 3 screenshot(s)', true],
    [{ uploaded: 0, skipped: 0, failed: 0 }, 'Synced 0 screenshot(s)', true],
    [{ uploaded: 0, skipped: 0, failed: 0, firstError: 'sync_auth_failed' },
      'Not synced: Authentication failed — check account and app password', false],
    [{ uploaded: 0, skipped: 0, failed: 0, firstError: 'sync_server_error: HTTP 507' },
      'Not synced: The server is full — free up space on it (HTTP 507)', false],
    [{ uploaded: 2, skipped: 0, failed: 0, firstError: 'sync_server_error: HTTP 502' },
      'Synced 2, the rest not sent: The server failed — try again later (HTTP 502)', false],
  ])('a sync answer %o reads %j', (answer, text, ok) => {
    expect(syncResultMessage(answer, sync)).toEqual({ text, ok });
  });

  it('a refusal reads in the page language', () => {
    const de = messagesFor('de').sync;
    expect(syncResultMessage({ uploaded: 0, failed: 0, firstError: 'sync_server_error: HTTP 507' }, de).text)
      .toBe('Nicht synchronisiert: Der Server ist voll — dort Speicherplatz freigeben (HTTP 507)');
  });
});

describe('sync status and pre-check', () => {
  it.each([
    [null, ''],
    [{ phase: 'syncing', pending: 3, lastAt: null }, 'Uploading 3 screenshot(s)… · Never synced'],
    [{ phase: 'syncing', lastAt: null }, 'Uploading 0 screenshot(s)… · Never synced'],
    [{ phase: 'disabled', lastAt: '2026-10-04 12:00:00' }, 'Sync is off · Last sync: 2026-10-04 12:00:00'],
    [{ phase: 'notConfigured' }, 'Fill in server, account and password to enable · Never synced'],
    [{ phase: 'whatever' }, 'Ready · Never synced'],
  ])('%o reads %j', (status, text) => {
    expect(statusText(status, sync)).toBe(text);
  });

  // The status after a batch: its first failure (retried or not) says why
  // uploads wait, and a batch that sent nothing is no "Last sync".
  it.each([
    [{ phase: { phase: 'idle' }, last: { uploaded: 1, failed: 0, error: null, firstError: null, finishedAt: 'T' }, failedPending: 0 },
      'Ready · Last sync: T', null],
    [{ phase: { phase: 'syncing', pending: 1 }, last: { uploaded: 0, failed: 0, error: null, firstError: 'sync_auth_failed', finishedAt: 'T' }, failedPending: 1 },
      'Uploading 1 screenshot(s)… · Last sync failed: T', '1 upload(s) not sent: Authentication failed — check account and app password'],
    [{ phase: { phase: 'syncing', pending: 2 }, last: { uploaded: 3, failed: 0, error: null, firstError: 'sync_server_error: HTTP 500', finishedAt: 'T' }, failedPending: 2 },
      'Uploading 2 screenshot(s)… · Last sync: T', '2 upload(s) not sent: The server failed — try again later (HTTP 500)'],
    [{ phase: { phase: 'idle' }, last: { uploaded: 0, failed: 2, error: 'sync_not_configured', finishedAt: 'T' }, failedPending: 0 },
      'Ready · Last sync failed: T', null],
    [{ phase: { phase: 'syncing', pending: 2 }, last: null, failedPending: 2 },
      'Uploading 2 screenshot(s)… · Never synced', '2 upload(s) waiting to retry — they will send automatically'],
  ])('status %o reads %j and %j', (answer, line, failedLine) => {
    const status = groupStatus(answer, sync);
    expect(statusText(status, sync)).toBe(line);
    expect(failedPendingText(status, sync)).toBe(failedLine);
  });

  it.each([
    [{ serverUrl: '  ', username: '', password: '', hasPassword: false }, sync.missingServer],
    [{ serverUrl: 'https://x', username: ' ', password: 'p', hasPassword: true }, sync.missingUsername],
    [{ serverUrl: 'https://x', username: 'me', password: '', hasPassword: false }, sync.missingPassword],
    [{ serverUrl: 'https://x', username: 'me', password: '', hasPassword: true }, null],
    [{ serverUrl: 'https://x', username: 'me', password: ' ', hasPassword: false }, null],
  ])('%o asks for %j', (fields, message) => {
    expect(missingSyncFields(fields, sync)).toBe(message);
  });

  it.each([['pw', false, 'store'], ['pw', true, 'store'], ['', true, 'clear'], ['', false, 'none']])(
    'password %j with stored=%s: %s', (text, stored, action) => {
      expect(passwordAction(text, stored)).toBe(action);
    },
  );

  it('persisting saves only a changed group, keeping the saved folder for an empty one', () => {
    const saved = { enabled: true, serverUrl: 'https://x', username: 'me', remoteDir: 'Shots' };
    expect(changedSyncGroup(saved, { enabled: true, serverUrl: ' https://x ', username: 'me', remoteDir: '  ' })).toBeNull();
    expect(changedSyncGroup(saved, { enabled: false, serverUrl: 'https://x', username: 'me ', remoteDir: '' }))
      .toEqual({ ...saved, enabled: false });
  });
});

describe('history paging and rows', () => {
  const records = Array.from({ length: 120 }, (_, i) => ({
    remotePath: `Tarvio/2026/${i}.png`, status: i % 3 === 0 ? 'failed' : 'success', finalOutcome: i % 2 === 0, attempts: 1,
    error: null, finishedAt: `t${i}`,
  }));

  it('120 records give pages of 50, 50 and 20 and the page stays in bounds', () => {
    expect(historyPages(120)).toBe(3);
    expect(historyPages(0)).toBe(1);
    expect(historyPages(50)).toBe(1);
    expect([1, 2, 3].map((p) => historyPage(records, p).length)).toEqual([50, 50, 20]);
    expect(historyPage(records, 2)[0].finishedAt).toBe('t50');
    expect([clampPage(0, 120), clampPage(4, 120), clampPage(2, 0)]).toEqual([1, 3, 1]);
  });

  it('counts only final failures', () => {
    expect(failedCount(records)).toBe(records.filter((_, i) => i % 6 === 0).length);
  });

  it.each([
    [{ remotePath: 'Tarvio/2026/10/a.png', status: 'failed', finalOutcome: true, attempts: 5, error: 'sync_server_error', finishedAt: '2026-10-04 12:00:00' },
      'a.png · Failed ×5 · 2026-10-04 12:00:00 · sync_server_error'],
    [{ remotePath: 'b.png', status: 'success', finalOutcome: true, attempts: 1, error: null, finishedAt: 'T' }, 'b.png · Uploaded · T'],
    [{ remotePath: 'x/c.png', status: 'failed', finalOutcome: false, attempts: 2, error: '', finishedAt: 'T' }, 'c.png · Retrying ×2 · T'],
  ])('%o reads %j', (record, line) => {
    expect(recordLine(record, (r) => recordStatusText(r, sync))).toBe(line);
  });
});

describe('candidate from the form', () => {
  function form(values) {
    const element = document.createElement('form');
    for (const [name, value] of Object.entries(values)) {
      const input = document.createElement('input');
      input.name = name;
      if (typeof value === 'boolean') {
        input.type = 'checkbox';
        input.checked = value;
      } else {
        input.value = value;
      }
      element.append(input);
    }
    return element;
  }
  const fields = {
    snip: 'F1', pin: 'F3', togglePins: 'Shift+F3', toggleClickThrough: 'Alt+Shift+X',
    jpegQuality: '80', namingTemplate: 'n', quickSavePath: '/q', cancelOnBlur: true, launchAtLogin: false,
    ocrEnabled: true, frameShot: false, restorePinCount: '3', historyCount: '12',
  };

  it('builds the whole record in its key order, the rest from the newest record', () => {
    const newest = { language: 'de', theme: 'dark', behavior: { frameShotFrame: 'phone' }, sync: { enabled: true, serverUrl: 's', username: 'u', remoteDir: 'r' } };
    const candidate = candidateFromForm(form(fields), newest);
    expect(candidate).toEqual({
      language: 'de', theme: 'dark',
      hotkeys: { snip: 'F1', pin: 'F3', togglePins: 'Shift+F3', toggleClickThrough: 'Alt+Shift+X' },
      output: { jpegQuality: 80, namingTemplate: 'n', quickSavePath: '/q' },
      behavior: { cancelOnBlur: true, restorePinCount: 3, historyCount: 12, launchAtLogin: false, ocrEnabled: true, frameShot: false, frameShotFrame: 'phone' },
      sync: newest.sync,
    });
    expect(Object.keys(candidate)).toEqual(['language', 'theme', 'hotkeys', 'output', 'behavior', 'sync']);
    expect(Object.keys(candidate.behavior)).toEqual(['cancelOnBlur', 'restorePinCount', 'historyCount', 'launchAtLogin', 'ocrEnabled', 'frameShot', 'frameShotFrame']);
  });

  it('without a record it uses the defaults', () => {
    const candidate = candidateFromForm(form(fields), null);
    expect([candidate.language, candidate.theme, candidate.behavior.frameShotFrame]).toEqual(['en', 'system', 'macbook']);
    expect(candidate.sync).toEqual({ enabled: false, serverUrl: '', username: '', remoteDir: 'Tarvio' });
  });

  it.each([[''], ['  '], ['abc']])('a number field holding %j sends no value, never 0', (text) => {
    const candidate = candidateFromForm(form({ ...fields, historyCount: text, jpegQuality: text, restorePinCount: text }), null);
    expect(candidate.behavior).not.toHaveProperty('historyCount');
    expect(candidate.behavior).not.toHaveProperty('restorePinCount');
    expect(candidate.output).not.toHaveProperty('jpegQuality');
  });

  it('an override stands for a controlled switch the DOM has not caught up with', () => {
    expect(candidateFromForm(form(fields), null, { frameShot: true }).behavior.frameShot).toBe(true);
  });
});

describe('createQueue', () => {
  it('starts each task after the previous one settled, also after a failure', async () => {
    const enqueue = createQueue();
    const order = [];
    let release;
    const first = enqueue(() => new Promise((_, reject) => { release = () => reject(new Error('no')); }));
    const second = enqueue(() => { order.push('second'); return 2; });
    await Promise.resolve();
    expect(order).toEqual([]);
    release();
    await expect(first).rejects.toThrow('no');
    expect(await second).toBe(2);
    expect(order).toEqual(['second']);
  });
});
