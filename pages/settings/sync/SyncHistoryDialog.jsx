import { useEffect, useState } from 'react';
import { KitButton, useKitDialog } from '../../assets/ui-kit/index.js';
import { clampPage, failedCount, historyPage, historyPages, isFinalFailure, recordLine } from './logic.js';

// The upload history, 50 records a page (kit component). Nothing is rendered
// while closed, so each opening starts again on page 1; Escape asks to
// close through onClose. onShown, when given, hears the lines of the rows
// on show each time they change.
export function SyncHistoryDialog({ open, ...props }) {
  return open ? <OpenHistoryDialog {...props} /> : null;
}

function OpenHistoryDialog({ records, labels, onClose, onRetry, onShown }) {
  const ref = useKitDialog(true, onClose);
  const [page, setPage] = useState(1);
  const list = Array.isArray(records) ? records : [];
  const pages = historyPages(list.length);
  const current = clampPage(page, list.length);
  const rows = historyPage(list, current);
  const lines = rows.map((record) => recordLine(record, labels.statusText));
  const shown = lines.join('\n');
  useEffect(() => {
    onShown?.(lines);
  }, [shown]);
  return (
    <dialog ref={ref} className="qen-dialog sync-history-dialog" aria-labelledby="sync-history-title">
      <h2 className="qen-dialog-title" id="sync-history-title">{labels.title}</h2>
      <div className="qen-dialog-body">
        <p className="sync-history-summary">
          {list.length === 0 ? labels.empty : labels.countLine(list.length, failedCount(list))}
        </p>
        <ul className="sync-history-list">
          {rows.map((record, index) => (
            <li key={`${record.remotePath}\u0000${record.finishedAt}`}
              className={isFinalFailure(record) ? 'sync-history-item is-failed' : 'sync-history-item'}>
              <span className="sync-history-line">{lines[index]}</span>
              {isFinalFailure(record) ? (
                <KitButton className="sync-history-retry" onClick={() => onRetry?.(record.remotePath)}>{labels.retry}</KitButton>
              ) : null}
            </li>
          ))}
        </ul>
      </div>
      <div className="qen-dialog-footer">
        <span className="sync-history-page">{labels.pageOf(current, pages)}</span>
        <KitButton variant="ghost" data-page="prev" disabled={current <= 1} onClick={() => setPage(current - 1)}>{labels.prev}</KitButton>
        <KitButton variant="ghost" data-page="next" disabled={current >= pages} onClick={() => setPage(current + 1)}>{labels.next}</KitButton>
        <KitButton className="sync-history-close" onClick={() => onClose?.()}>{labels.close}</KitButton>
      </div>
    </dialog>
  );
}
