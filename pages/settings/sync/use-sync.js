// The sync section's state and handlers, held by the preferences page. Field
// saves go through the page's saveSettings; password stores run on the same
// queue, after every save queued before them. A store may wait for the
// keyring's prompt: an action started meanwhile says so and waits for it.
import { useRef, useState } from 'react';
import { withGroup } from '../save.js';
import {
  changedSyncGroup, missingSyncFields, passwordAction, passwordStoreFailure, syncErrorText, syncResultMessage,
} from './logic.js';

const FIELDS = { enabled: 'syncEnabled', serverUrl: 'syncServerUrl', username: 'syncUsername', remoteDir: 'syncRemoteDir' };

function readFields(form) {
  const item = (name) => form?.elements.namedItem(name);
  return {
    enabled: !!item(FIELDS.enabled)?.checked,
    serverUrl: item(FIELDS.serverUrl)?.value ?? '',
    username: item(FIELDS.username)?.value ?? '',
    remoteDir: item(FIELDS.remoteDir)?.value ?? '',
  };
}

const passwordField = (form) => form?.elements.namedItem('syncPassword') ?? null;

// messages() gives the catalogue bundle of the page's current language.
export function useSync({ api, saveSettings, enqueue, formRef, messages }) {
  const texts = () => messages().sync;
  const keyring = () => messages().keyring;
  const [syncStatus, setSyncStatus] = useState(null);
  const [syncHistory, setSyncHistory] = useState([]);
  const [syncBusy, setSyncBusy] = useState(null);
  const [syncMessage, setSyncMessage] = useState(null);
  const [historyOpen, setHistoryOpen] = useState(false);
  const statusRef = useRef(null);
  // The password store under way (its promise of success), if any.
  const storing = useRef(null);
  statusRef.current = syncStatus;
  const hasPassword = () => statusRef.current?.hasPassword === true;
  // Each message also goes to the program's log, so a support request (and
  // the end-to-end checks) can tell what the user was shown.
  const say = (text, ok) => {
    setSyncMessage({ text, ok });
    api.log?.(`sync: message (${ok ? 'ok' : 'failed'}): ${text}`);
  };

  const refreshSync = () => Promise.all([
    api.status().then((answer) => setSyncStatus(answer ?? null), () => setSyncStatus(null)),
    api.history().then((answer) => setSyncHistory(Array.isArray(answer) ? answer : []), () => setSyncHistory([])),
  ]);

  const storePassword = (password, doneKey) => {
    const run = enqueue(() => api.setPassword(password)).then(
      () => {
        say(texts()[doneKey], true);
        refreshSync();
        return true;
      },
      (error) => {
        say(passwordStoreFailure(error, texts(), keyring()), false);
        return false;
      },
    );
    storing.current = run;
    run.finally(() => {
      if (storing.current === run) storing.current = null;
    });
    return run;
  };

  const onPersist = (change) => {
    if (Object.hasOwn(change, 'password')) {
      const action = passwordAction(change.password, hasPassword());
      if (action === 'store') storePassword(change.password, 'passwordSaved');
      else if (action === 'clear') storePassword('', 'passwordCleared');
      return;
    }
    saveSettings(withGroup('sync', change)).finally(refreshSync);
  };

  // Saves the group as the fields show it (when it differs from the saved
  // one), then stores a typed password. True when everything went through.
  const persistSyncForm = async () => {
    const fields = readFields(formRef.current);
    const field = passwordField(formRef.current);
    const password = field?.value ?? '';
    const saved = await saveSettings((newest) => {
      const group = changedSyncGroup(newest.sync, fields);
      return group ? { ...newest, sync: group } : null;
    });
    let ok = saved;
    if (ok && password) {
      ok = await storePassword(password, 'passwordSaved');
      if (ok && field) field.value = '';
    }
    if (!ok) say(messages().settings.saveFailed, false);
    return ok;
  };

  // A password store still under way (the keyring may be asking the user):
  // said, and waited for. Its outcome, or null when none was under way.
  const awaitPasswordStore = async () => {
    const pending = storing.current;
    if (!pending) return null;
    say(keyring().waiting, false);
    return pending;
  };

  const runAction = async (kind, command, onAnswer) => {
    setSyncBusy(kind);
    setSyncMessage(null);
    const stored = await awaitPasswordStore();
    if (stored === false) {
      // The store's own failure (what the keyring did) is on the line.
      setSyncBusy(null);
      return;
    }
    const form = formRef.current;
    const missing = missingSyncFields({
      ...readFields(form), password: passwordField(form)?.value ?? '',
      hasPassword: stored === true || hasPassword(), passwordError: statusRef.current?.passwordError,
    }, texts(), keyring());
    if (missing) {
      say(missing, false);
      setSyncBusy(null);
      return;
    }
    if (await persistSyncForm()) {
      try {
        onAnswer(await command());
      } catch (error) {
        say(syncErrorText(error, texts(), keyring()), false);
      }
    }
    setSyncBusy(null);
    refreshSync();
  };

  const onTest = () => runAction('test', api.test, () => say(texts().testOk, true));
  const onSyncNow = () => runAction('now', api.syncNow, (answer) => {
    const result = syncResultMessage(answer, texts(), keyring());
    say(result.text, result.ok);
  });

  const onRetry = (remotePath) => api.retry(remotePath).then(
    (found) => (found === true ? say(texts().historyRetried, true) : say(texts().historyRetryFailed, false)),
    (error) => say(syncErrorText(error, texts(), keyring()), false),
  ).finally(refreshSync);

  const onHistoryShown = (lines) => api.log?.(`sync: history shows ${lines.length} row(s): ${lines.join(' | ')}`);

  return {
    onHistoryShown,
    syncStatus, syncHistory, syncBusy, syncMessage, historyOpen, setHistoryOpen,
    refreshSync, onPersist, onTest, onSyncNow, onRetry,
  };
}
