// The sync section's pure rules: error codes as sentences, the status line,
// the pre-check before an action, the password action, history paging.
import { keyringText } from '../keyring.js';

export const HISTORY_PAGE_SIZE = 50;

const ERROR_KEYS = Object.freeze({
  sync_not_configured: 'errNotConfigured',
  sync_invalid_url: 'errInvalidUrl',
  sync_auth_failed: 'errAuthFailed',
  sync_not_found: 'errNotFound',
  sync_network: 'errNetwork',
  sync_server_error: 'errServerError',
  sync_io: 'errIo',
  sync_username_missing: 'errUsernameMissing',
  sync_disabled: 'syncOffFailed',
});

// "code: detail" → the code's sentence, with the detail in brackets; a text
// without a known code comes back unchanged. A refusal of the keyring (the
// whole text, or the detail of a local storage error) is said as what the
// keyring did, from the "keyring" texts when they are given.
export function syncErrorText(error, sync, keyring = null) {
  const text = String(error ?? '');
  const refused = keyringText(text, keyring);
  if (refused) return refused;
  const colon = text.indexOf(':');
  const code = (colon < 0 ? text : text.slice(0, colon)).trim();
  const detail = colon < 0 ? '' : text.slice(colon + 1).trim();
  if (!Object.hasOwn(ERROR_KEYS, code)) return text;
  const inner = keyringText(detail, keyring);
  if (inner) return inner;
  const message = sync[code === 'sync_server_error' ? serverErrorKey(detail) : ERROR_KEYS[code]];
  return detail ? `${message} (${detail})` : message;
}

// A server's answer by its status ("HTTP 507"): full, failed (5xx), or
// another refusal.
function serverErrorKey(detail) {
  const status = Number(/\b(\d{3})\b/.exec(detail)?.[1]);
  if (status === 507) return 'errServerFull';
  if (status >= 500 && status <= 599) return 'errServerFailed';
  return 'errServerError';
}

// The last batch's first failure (dead letter or not), null when it had none.
const lastError = (last) => last?.firstError || last?.error || null;

// What SyncGroup shows as its status: none without an answer of sync_status.
// The last batch's first failure, as a sentence, tells why uploads wait: a
// refusing server fails every retry as well.
export function groupStatus(syncStatus, sync, keyring = null) {
  if (!syncStatus) return null;
  const last = syncStatus.last ?? null;
  const error = lastError(last);
  return {
    phase: syncStatus.phase?.phase,
    pending: syncStatus.phase?.pending,
    lastAt: last?.finishedAt ?? null,
    lastFailed: !!error && !(Number(last.uploaded) > 0),
    retryError: error ? syncErrorText(error, sync, keyring) : null,
    failedPending: Number(syncStatus.failedPending) || 0,
  };
}

function lastSyncText(status, sync) {
  if (!status.lastAt) return sync.neverSynced;
  return status.lastFailed ? sync.lastSyncFailed(status.lastAt) : sync.lastSync(status.lastAt);
}

export function statusText(status, sync) {
  if (!status) return '';
  let phase;
  if (status.phase === 'disabled') phase = sync.phaseDisabled;
  else if (status.phase === 'notConfigured') phase = sync.phaseNotConfigured;
  else if (status.phase === 'syncing') phase = sync.phaseSyncing(status.pending ?? 0);
  else phase = sync.phaseIdle;
  return `${phase} · ${lastSyncText(status, sync)}`;
}

// The line about uploads waiting for a retry: with the reason they failed
// when it is known, since a wrong password or a full server never lets them
// "send automatically".
export function failedPendingText(status, sync) {
  const failed = status?.failedPending ?? 0;
  if (failed <= 0) return null;
  return status.retryError ? sync.failedPendingError(failed, status.retryError) : sync.failedPending(failed);
}

// The first missing piece before a test or sync-now, as its message; null
// when everything needed is there. A password the keyring would not give
// (passwordError, the status's reason) is said as what the keyring did.
export function missingSyncFields({ serverUrl, username, password, hasPassword, passwordError }, sync, keyring = null) {
  if (!String(serverUrl ?? '').trim()) return sync.missingServer;
  if (!String(username ?? '').trim()) return sync.missingUsername;
  if (!hasPassword && !password) return keyringText(passwordError, keyring) ?? sync.missingPassword;
  return null;
}

// "store" a typed password, "clear" the stored one with an empty field, or
// "none" when there is nothing to clear.
export function passwordAction(text, hasPassword) {
  if (text) return 'store';
  return hasPassword ? 'clear' : 'none';
}

// The group to save before an action: the switch and trimmed fields; an
// empty remote folder keeps the saved one. null when nothing differs.
export function changedSyncGroup(saved, fields) {
  const next = {
    enabled: !!fields.enabled,
    serverUrl: String(fields.serverUrl ?? '').trim(),
    username: String(fields.username ?? '').trim(),
    remoteDir: String(fields.remoteDir ?? '').trim() || saved.remoteDir,
  };
  const same = Object.keys(next).every((key) => next[key] === saved[key]);
  return same ? null : next;
}

export function historyPages(count) {
  return Math.max(1, Math.ceil(count / HISTORY_PAGE_SIZE));
}

export function clampPage(page, count) {
  return Math.min(Math.max(1, page), historyPages(count));
}

export function historyPage(records, page) {
  const start = (clampPage(page, records.length) - 1) * HISTORY_PAGE_SIZE;
  return records.slice(start, start + HISTORY_PAGE_SIZE);
}

export const isFinalFailure = (record) => record.status === 'failed' && record.finalOutcome === true;

export function failedCount(records) {
  return records.filter(isFinalFailure).length;
}

export function recordStatusText(record, sync) {
  if (record.status === 'success') return sync.historyStatusSuccess;
  return record.finalOutcome ? sync.historyStatusFailed : sync.historyStatusRetrying;
}

const fileName = (remotePath) => String(remotePath ?? '').split('/').pop();

// "name · Failed ×5 · time · error"
export function recordLine(record, statusOf) {
  const attempts = record.attempts > 1 ? ` ×${record.attempts}` : '';
  const error = record.error ? ` · ${record.error}` : '';
  return `${fileName(record.remotePath)} · ${statusOf(record)}${attempts} · ${record.finishedAt}${error}`;
}

// The message after "Sync now" answered. A failure scheduled for retry
// counts as neither uploaded nor failed, but the batch did not go through:
// its first error is said, never a success.
export function syncResultMessage(answer, sync, keyring = null) {
  const failed = Number(answer?.failed) || 0;
  const uploaded = Number(answer?.uploaded) || 0;
  if (failed > 0) {
    const error = answer.error ? syncErrorText(answer.error, sync, keyring) : '';
    return { text: sync.resultFailed(uploaded, failed, error), ok: false };
  }
  if (answer?.firstError) {
    const error = syncErrorText(answer.firstError, sync, keyring);
    return { text: uploaded > 0 ? sync.resultPartlySent(uploaded, error) : sync.resultNotSent(error), ok: false };
  }
  return { text: sync.resultOk(uploaded), ok: true };
}

// The message after a password store failed: the code's sentence (or what
// the keyring did), or the general sentence with the text when the code is
// unknown.
export function passwordStoreFailure(error, sync, keyring = null) {
  const text = String(error ?? '');
  const known = syncErrorText(text, sync, keyring);
  return known === text ? `${sync.passwordStoreFailed}: ${text}` : known;
}
