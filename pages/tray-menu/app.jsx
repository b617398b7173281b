// The tray menu page: the kit's TrayMenu fed with the settings' hotkeys,
// language and theme, reporting its height to the back end (which is also
// the window's heartbeat) and replaying its pop-in on every show.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { TrayMenu, languageBcp47 } from '../assets/ui-kit/index.js';
import { kitLanguage } from '../assets/i18n/index.js';

export const TRAY_MENU_WIDTH = 292;
export const DARK_QUERY = '(prefers-color-scheme: dark)';

export const trayLabels = {
  zh: { snip: '截图', pin: '贴图', 'toggle-pins': '显示/隐藏全部贴图', 'toggle-click-through': '切换鼠标穿透', preferences: '首选项…', quit: '退出' },
  en: { snip: 'Capture', pin: 'Pin', 'toggle-pins': 'Show/Hide All Pins', 'toggle-click-through': 'Toggle Click-Through', preferences: 'Preferences…', quit: 'Quit' },
  de: { snip: 'Screenshot', pin: 'Anheften', 'toggle-pins': 'Alle Pins ein-/ausblenden', 'toggle-click-through': 'Mausklicks durchlassen', preferences: 'Einstellungen…', quit: 'Beenden' },
  ja: { snip: 'スクリーンショット', pin: 'ピン留め', 'toggle-pins': '全てのピンを表示/非表示', 'toggle-click-through': 'クリックスルー切替', preferences: '環境設定…', quit: '終了' },
  es: { snip: 'Captura', pin: 'Fijar', 'toggle-pins': 'Mostrar/ocultar todas', 'toggle-click-through': 'Alternar clic a través', preferences: 'Preferencias…', quit: 'Salir' },
};

// Actions with a hotkey and the settings key that holds it.
const HOTKEY_ROWS = [['snip', 'snip'], ['pin', 'pin'], ['toggle-pins', 'togglePins'], ['toggle-click-through', 'toggleClickThrough']];

export function trayLanguage(settings) {
  return kitLanguage(settings?.language);
}

export function trayItems(settings) {
  const labels = trayLabels[trayLanguage(settings)];
  const hotkeys = settings?.hotkeys ?? {};
  const hotkeyOf = (key) => (typeof hotkeys[key] === 'string' ? hotkeys[key] : '');
  return [
    ...HOTKEY_ROWS.map(([action, key]) => ({ action, label: labels[action], hotkey: hotkeyOf(key) })),
    { sep: true },
    { action: 'preferences', label: labels.preferences },
    { sep: true },
    { action: 'quit', label: labels.quit, danger: true },
  ];
}

// "light" and "dark" decide; anything else follows the system.
export function trayIsDark(settings, systemDark) {
  if (settings?.theme === 'dark') return true;
  if (settings?.theme === 'light') return false;
  return systemDark;
}

export function menuElement(doc) {
  return doc.querySelector('.qen-traymenu');
}

// The menu's layout height. The pop-in scales the menu while it runs, so a
// measurement taken from the screen box would be short by up to 2 %: prefer
// the observer's border box, which ignores transforms.
export function layoutHeight(element, entry) {
  const box = entry?.borderBoxSize;
  const size = Array.isArray(box) || (box && typeof box[0] === 'object') ? box[0] : box;
  if (size && typeof size.blockSize === 'number') return size.blockSize;
  return element.getBoundingClientRect().height;
}

export function reportHeight(invoke, height) {
  if (!invoke) return;
  invoke('resize_tray_menu', { width: TRAY_MENU_WIDTH, height: Math.ceil(height) }).catch(() => {});
}

function systemMedia(win) {
  try {
    return typeof win.matchMedia === 'function' ? win.matchMedia(DARK_QUERY) : null;
  } catch {
    return null;
  }
}

function useSystemDark(win) {
  const [dark, setDark] = useState(() => {
    const list = systemMedia(win);
    return list ? !!list.matches : true;
  });
  useEffect(() => {
    const list = systemMedia(win);
    if (!list || typeof list.addEventListener !== 'function') return undefined;
    const onChange = () => setDark(!!list.matches);
    list.addEventListener('change', onChange);
    return () => list.removeEventListener('change', onChange);
  }, [win]);
  return dark;
}

// props: invoke (or null without the bridge), onAction, reloadRef (receives
// the reload function for __qzTrayFit), win.
export function TrayMenuApp({ invoke, onAction, reloadRef, win = window }) {
  const [settings, setSettings] = useState(null);
  const [version, setVersion] = useState('');
  const menuHost = useRef(null);
  const systemDark = useSystemDark(win);
  const doc = win.document;

  const reload = async () => {
    if (!invoke) return;
    try {
      setSettings(await invoke('settings_get'));
    } catch {
      // Keep the previous settings.
    }
    try {
      const answer = await invoke('update_version');
      setVersion(typeof answer === 'string' ? answer : String(answer ?? ''));
    } catch {
      // Keep the previous version text.
    }
  };
  if (reloadRef) reloadRef.current = reload;

  // Once at mount; later reloads come from __qzTrayFit.
  useEffect(() => {
    reload();
  }, []);

  useEffect(() => {
    const element = menuElement(menuHost.current ?? doc);
    const Observer = win.ResizeObserver;
    if (!element || typeof Observer !== 'function') return undefined;
    const observer = new Observer((entries) => {
      const entry = entries?.find?.((e) => e.target === element);
      reportHeight(invoke, layoutHeight(element, entry));
    });
    observer.observe(element, { box: 'border-box' });
    return () => observer.disconnect();
  }, [invoke, win, doc]);

  const lang = trayLanguage(settings);
  useLayoutEffect(() => {
    doc.documentElement.lang = languageBcp47[lang];
  }, [doc, lang]);

  const dark = trayIsDark(settings, systemDark);
  useLayoutEffect(() => {
    doc.documentElement.classList.toggle('light', !dark);
  }, [doc, dark]);

  return (
    <div ref={menuHost} className="tray-host">
      <TrayMenu items={trayItems(settings)} onAction={onAction} brand="Tarvio" version={version} lang={lang} />
    </div>
  );
}

// Replays the pop-in: drop the animation, force a layout, clear it again.
// Returns the height measured while no animation transforms the menu.
export function replayPopIn(element) {
  element.style.animation = 'none';
  void element.offsetWidth;
  const height = element.getBoundingClientRect().height;
  element.style.animation = '';
  return height;
}

// Page start-up. Returns { root, snipApi } for tests.
export function startTrayMenu({ win = window, bridge = null } = {}) {
  const doc = win.document;
  win.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);

  const invoke = bridge ? (cmd, args) => bridge.invoke(cmd, args) : null;
  let snipApi = null;
  if (invoke) {
    snipApi = { trayCommand: (action) => invoke('tray_command', { action }) };
    win.snipApi = snipApi;
  }
  const trayCommand = (action) => {
    if (!snipApi) return;
    Promise.resolve(snipApi.trayCommand(action)).catch(() => {});
  };

  const reloadRef = { current: null };
  const root = createRoot(doc.getElementById('root'));
  root.render(<TrayMenuApp invoke={invoke} onAction={trayCommand} reloadRef={reloadRef} win={win} />);

  win.__qzTrayFit = () => {
    reloadRef.current?.();
    const element = menuElement(doc);
    if (!element) return;
    reportHeight(invoke, replayPopIn(element));
  };
  doc.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') trayCommand('hide');
  });
  return { root, snipApi };
}
