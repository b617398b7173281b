import { KitButton } from './KitButton.jsx';
import { useKitDialog } from './dialog.js';
import { labelsFor } from './languages.js';

export const updateDialogLabels = {
  zh: {
    title: (v) => `发现新版本 ${v}`, later: '稍后', installNow: '立即更新', downloading: (p) => `正在下载更新… ${p}%`,
    ready: '更新已下载完成。', install: '立即安装并重启', error: '更新下载失败。', retry: '重试', close: '关闭',
  },
  en: {
    title: (v) => `New version ${v}`, later: 'Later', installNow: 'Update now',
    downloading: (p) => `Downloading update… ${p}%`, ready: 'Update downloaded and ready to install.',
    install: 'Install and Restart', error: 'Update download failed.', retry: 'Retry', close: 'Close',
  },
  de: {
    title: (v) => `Neue Version ${v}`, later: 'Später', installNow: 'Jetzt aktualisieren',
    downloading: (p) => `Update wird geladen… ${p}%`, ready: 'Update geladen und bereit zur Installation.',
    install: 'Installieren und neu starten', error: 'Update-Download fehlgeschlagen.', retry: 'Wiederholen',
    close: 'Schließen',
  },
  ja: {
    title: (v) => `新しいバージョン ${v}`, later: '後で', installNow: '今すぐアップデート',
    downloading: (p) => `アップデートをダウンロード中… ${p}%`, ready: 'アップデートのダウンロードが完了しました。',
    install: 'インストールして再起動', error: 'アップデートのダウンロードに失敗しました。', retry: '再試行',
    close: '閉じる',
  },
  es: {
    title: (v) => `Nueva versión ${v}`, later: 'Más tarde', installNow: 'Actualizar ahora',
    downloading: (p) => `Descargando actualización… ${p}%`, ready: 'Actualización descargada y lista para instalar.',
    install: 'Instalar y reiniciar', error: 'Error al descargar la actualización.', retry: 'Reintentar',
    close: 'Cerrar',
  },
};

// The update dialog (kit component): nothing while idle, otherwise a modal
// dialog for the snapshot's phase. Escape dismisses an offer, an error or a
// refusal; while downloading or ready it does nothing. A refused package
// shows refusedText (the page's text for snapshot.refused) and only Close.
export function UpdateDialog({ snapshot, ...props }) {
  const phase = snapshot?.phase ?? 'idle';
  return phase === 'idle' ? null : <OpenUpdateDialog snapshot={snapshot} phase={phase} {...props} />;
}

function statusText(phase, percent, labels, refusedText) {
  if (phase === 'downloading') return labels.downloading(percent);
  if (phase === 'ready') return labels.ready;
  if (phase === 'error') return labels.error;
  if (phase === 'refused') return refusedText || labels.error;
  return null;
}

function Actions({ phase, labels, onAccept, onDismiss, onRetry, onInstall }) {
  if (phase === 'downloading') return null;
  const later = <KitButton variant="ghost" onClick={() => onDismiss?.()}>{labels.later}</KitButton>;
  let buttons = null;
  if (phase === 'offered') {
    buttons = <>{later}<KitButton variant="primary" onClick={() => onAccept?.()}>{labels.installNow}</KitButton></>;
  } else if (phase === 'ready') {
    buttons = <KitButton variant="primary" onClick={() => onInstall?.()}>{labels.install}</KitButton>;
  } else if (phase === 'error') {
    buttons = <>{later}<KitButton variant="primary" onClick={() => onRetry?.()}>{labels.retry}</KitButton></>;
  } else if (phase === 'refused') {
    buttons = <KitButton variant="primary" onClick={() => onDismiss?.()}>{labels.close}</KitButton>;
  }
  return <div className="qen-dialog-actions">{buttons}</div>;
}

function OpenUpdateDialog({ snapshot, phase, lang = 'zh', refusedText, onAccept, onDismiss, onRetry, onInstall }) {
  const labels = labelsFor(updateDialogLabels, lang);
  const dismissable = phase === 'offered' || phase === 'error' || phase === 'refused';
  const ref = useKitDialog(true, dismissable ? onDismiss : undefined);
  const status = statusText(phase, snapshot.percent, labels, refusedText);
  const failed = phase === 'error' || phase === 'refused';
  const showBar = phase === 'downloading' || phase === 'ready';
  return (
    <dialog ref={ref} className="qen-dialog qen-update" data-phase={phase} aria-labelledby="qen-update-title">
      <h2 className="qen-dialog-title" id="qen-update-title">{labels.title(snapshot.version ?? '')}</h2>
      {phase === 'offered' && snapshot.notes ? (
        <div className="qen-dialog-body"><p className="qen-update-notes">{snapshot.notes}</p></div>
      ) : null}
      {showBar ? (
        <div className="qen-update-progress" aria-hidden="true">
          <div className="qen-update-bar" style={{ width: `${snapshot.percent}%` }} />
        </div>
      ) : null}
      {status === null ? null : (
        <p className={failed ? 'qen-update-status is-error' : 'qen-update-status'} aria-live="polite">{status}</p>
      )}
      <Actions {...{ phase, labels, onAccept, onDismiss, onRetry, onInstall }} />
    </dialog>
  );
}
