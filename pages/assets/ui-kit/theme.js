// Theme preference ("system", "light", "dark") and its effect on the page:
// the root element carries the class "light" exactly when the theme is not
// dark. Storage and media-query failures are passed over in silence.
export const THEME_PREFS = Object.freeze(['system', 'light', 'dark']);
export const THEME_STORAGE_KEY = 'qen.theme';
export const DARK_QUERY = '(prefers-color-scheme: dark)';

const isPref = (value) => typeof value === 'string' && THEME_PREFS.includes(value);

function pageStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function pageMatchMedia() {
  return typeof globalThis.matchMedia === 'function' ? (query) => globalThis.matchMedia(query) : null;
}

export function createThemeController(options = {}) {
  const storageKey = options.storageKey ?? THEME_STORAGE_KEY;
  const storage = 'storage' in options ? options.storage : pageStorage();
  const matchMedia = 'matchMedia' in options ? options.matchMedia : pageMatchMedia();
  const doc = 'document' in options ? options.document : (globalThis.document ?? null);
  const subscribers = [];
  let stopFollowing = null;

  const mediaList = () => {
    if (typeof matchMedia !== 'function') return null;
    try {
      return matchMedia(DARK_QUERY) ?? null;
    } catch {
      return null;
    }
  };

  let pref = 'system';
  try {
    const stored = storage ? storage.getItem(storageKey) : null;
    if (isPref(stored)) pref = stored;
  } catch {
    pref = 'system';
  }

  const notify = () => {
    for (const listener of subscribers.slice()) listener(pref);
  };

  const controller = {
    getPref: () => pref,
    setPref(value) {
      if (!isPref(value)) return;
      pref = value;
      notify();
      try {
        storage?.setItem(storageKey, value);
      } catch {
        // Not remembered; the preference still applies to this page.
      }
      controller.apply();
    },
    subscribe(listener) {
      subscribers.push(listener);
      return () => {
        const at = subscribers.indexOf(listener);
        if (at >= 0) subscribers.splice(at, 1);
      };
    },
    isDark() {
      if (pref === 'dark') return true;
      if (pref === 'light') return false;
      const list = mediaList();
      return list ? !!list.matches : true;
    },
    apply() {
      const root = doc?.documentElement;
      if (!root) return;
      root.classList.toggle('light', !controller.isDark());
    },
    init() {
      controller.apply();
      if (stopFollowing) return stopFollowing;
      const list = mediaList();
      const onChange = () => {
        if (pref !== 'system') return;
        controller.apply();
        notify();
      };
      if (list && typeof list.addEventListener === 'function') {
        list.addEventListener('change', onChange);
      } else if (list && typeof list.addListener === 'function') {
        list.addListener(onChange);
      } else {
        return () => {};
      }
      const stop = () => {
        if (typeof list.removeEventListener === 'function') list.removeEventListener('change', onChange);
        else if (typeof list.removeListener === 'function') list.removeListener(onChange);
        if (stopFollowing === stop) stopFollowing = null;
      };
      stopFollowing = stop;
      return stop;
    },
  };
  return controller;
}
