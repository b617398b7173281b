import { dragRegion } from './dom.js';
import { IconClose, IconMaximize, IconMinimize, IconRestore } from './icons.jsx';
import { labelsFor } from './languages.js';

export const winHeaderLabels = {
  zh: { minimize: '最小化', maximize: '最大化', restore: '还原', close: '关闭' },
  en: { minimize: 'Minimize', maximize: 'Maximize', restore: 'Restore', close: 'Close' },
  de: { minimize: 'Minimieren', maximize: 'Maximieren', restore: 'Wiederherstellen', close: 'Schließen' },
  ja: { minimize: '最小化', maximize: '最大化', restore: '元に戻す', close: '閉じる' },
  es: { minimize: 'Minimizar', maximize: 'Maximizar', restore: 'Restaurar', close: 'Cerrar' },
};

// Title bar of a frameless window. It only reports clicks; the page decides
// what minimize, maximize and close do.
export function WinHeader({ title, lang = 'zh', onMinimize, onMaximize, maximized = false, onClose }) {
  const labels = labelsFor(winHeaderLabels, lang);
  const middle = maximized ? labels.restore : labels.maximize;
  return (
    <header className="qen-winheader" {...dragRegion}>
      <span className="qen-winheader-brand" {...dragRegion}>{title}</span>
      <div className="qen-winheader-controls">
        <button type="button" className="qen-winheader-btn" aria-label={labels.minimize} title={labels.minimize}
          onClick={() => onMinimize?.()}>
          <IconMinimize />
        </button>
        {onMaximize ? (
          <button type="button" className="qen-winheader-btn" aria-label={middle} title={middle}
            onClick={() => onMaximize()}>
            {maximized ? <IconRestore /> : <IconMaximize />}
          </button>
        ) : null}
        <button type="button" className="qen-winheader-btn qen-winheader-close" aria-label={labels.close}
          title={labels.close} onClick={() => onClose?.()}>
          <IconClose />
        </button>
      </div>
    </header>
  );
}
