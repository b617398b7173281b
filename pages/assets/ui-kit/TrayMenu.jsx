import { labelsFor } from './languages.js';

export const trayMenuNames = { zh: '菜单', en: 'Tray menu', de: 'Menü', ja: 'メニュー', es: 'Menú' };

// The tray menu card: optional brand row, entries and separators. Entries
// are not focusable; a click reports the entry's action.
export function TrayMenu({ items, onAction, brand, version, lang = 'zh' }) {
  return (
    <div className="qen-traymenu" role="menu" aria-label={labelsFor(trayMenuNames, lang)}>
      {brand !== undefined && brand !== null ? (
        <div className="qen-traymenu-brand">
          <span className="qen-traymenu-mark" aria-hidden="true" />
          <span className="qen-traymenu-name">{brand}</span>
          {version !== undefined && version !== null ? <span className="qen-traymenu-ver">{version}</span> : null}
        </div>
      ) : null}
      {items.map((item, index) => (item.sep ? (
        <div key={`sep-${index}`} className="qen-traymenu-sep" role="separator" />
      ) : (
        <div key={item.action} className={item.danger ? 'qen-traymenu-item is-danger' : 'qen-traymenu-item'}
          role="menuitem" data-action={item.action} onClick={() => onAction?.(item.action)}>
          <span className="qen-traymenu-label">{item.label}</span>
          {item.hint !== undefined ? <span className="qen-traymenu-hint">{item.hint}</span> : null}
          {item.hotkey !== undefined ? <span className="qen-traymenu-hotkey">{item.hotkey}</span> : null}
        </div>
      )))}
    </div>
  );
}
