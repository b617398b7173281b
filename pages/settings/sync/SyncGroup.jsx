import { KitButton, SetRow } from '../../assets/ui-kit/index.js';
import { failedPendingText, statusText } from './logic.js';

const Hint = ({ children, live = false, className = '' }) => (
  <p className={`qen-row-hint ${className}`.trim()} aria-live={live ? 'polite' : undefined}>{children}</p>
);

// The sync rows (kit component). Text fields report on leaving them, and
// only a changed value; the password field reports on Enter and is emptied
// at once, so the password lives only in the field until then.
export function SyncGroup({
  config, hasPassword, status, busy, message, messageOk, historyCount, labels,
  onPersist, onTest, onSyncNow, onOpenHistory,
}) {
  const leave = (key, { keepEmpty = true } = {}) => (event) => {
    const value = event.target.value.trim();
    if (!keepEmpty && !value) return;
    if (value !== config[key]) onPersist({ [key]: value });
  };
  const onPasswordKey = (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    const field = event.currentTarget;
    const password = field.value;
    field.value = '';
    onPersist({ password });
  };
  const failedLine = failedPendingText(status, labels);
  const passwordHint = hasPassword ? labels.passwordStored : labels.passwordNotStored;
  return (
    <div className="qen-sync">
      <SetRow label={labels.enable}>
        <input type="checkbox" name="syncEnabled" aria-label={labels.enable} checked={!!config.enabled}
          onChange={(event) => onPersist({ enabled: event.target.checked })} />
      </SetRow>
      <SetRow label={labels.serverUrl}>
        <input type="text" name="syncServerUrl" aria-label={labels.serverUrl} defaultValue={config.serverUrl}
          placeholder={labels.serverUrlPlaceholder} spellCheck={false} onBlur={leave('serverUrl')} />
      </SetRow>
      <SetRow label={labels.username}>
        <input type="text" name="syncUsername" aria-label={labels.username} defaultValue={config.username}
          autoComplete="off" spellCheck={false} onBlur={leave('username')} />
      </SetRow>
      <SetRow label={labels.password}>
        {/* The field and its hint in one column of the field's width: the
            hint changes when the account does (saved or not), and the field
            must stay where the user is about to click it. */}
        <div className="sync-password">
          <input type="password" name="syncPassword" aria-label={labels.password} autoComplete="new-password"
            placeholder={labels.passwordPlaceholder} onKeyDown={onPasswordKey} />
          <Hint className="sync-password-hint">{passwordHint}</Hint>
        </div>
      </SetRow>
      <SetRow label={labels.remoteDir}>
        <input type="text" name="syncRemoteDir" aria-label={labels.remoteDir} defaultValue={config.remoteDir}
          placeholder={labels.remoteDirPlaceholder} spellCheck={false} onBlur={leave('remoteDir', { keepEmpty: false })} />
      </SetRow>
      <SetRow label={labels.actions}>
        <div className="sync-actions">
          <KitButton data-sync="test" disabled={!!busy} onClick={() => onTest?.()}>
            {busy === 'test' ? labels.testing : labels.testConnection}
          </KitButton>
          <KitButton variant="primary" data-sync="now" disabled={!!busy} onClick={() => onSyncNow?.()}>
            {busy === 'now' ? labels.syncing : labels.syncNow}
          </KitButton>
        </div>
      </SetRow>
      <Hint live className="sync-status">{statusText(status, labels)}</Hint>
      {message ? <Hint live className={messageOk ? 'sync-message ok' : 'sync-message err'}>{message}</Hint> : null}
      {failedLine ? <Hint live className="sync-failed-pending">{failedLine}</Hint> : null}
      <Hint className="sync-history-title">{labels.historyTitle}</Hint>
      <div className="qen-row sync-history-row">
        <span className="sync-history-count">{historyCount === 0 ? labels.historyEmpty : historyCount}</span>
        {historyCount > 0 ? (
          <KitButton variant="ghost" data-sync="history" onClick={() => onOpenHistory?.()}>{labels.historyViewAll}</KitButton>
        ) : null}
      </div>
    </div>
  );
}
