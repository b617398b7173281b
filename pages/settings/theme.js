import { useEffect } from 'react';
import { createThemeController } from '../assets/ui-kit/index.js';

// The page's theme controller: it remembers nothing (the preference lives in
// the settings record) and its class changes go nowhere; the page writes its
// own data-theme attribute from isDark instead.
export function createPageThemeController(win) {
  return createThemeController({
    storage: { getItem: () => null, setItem() {} },
    document: { documentElement: { classList: { toggle() {} } } },
    matchMedia: typeof win.matchMedia === 'function' ? (query) => win.matchMedia(query) : null,
  });
}

export function usePageTheme(controller, pref, root) {
  useEffect(() => {
    const write = () => root.setAttribute('data-theme', controller.isDark() ? 'dark' : 'light');
    write();
    const stop = controller.init();
    const unsubscribe = controller.subscribe(write);
    return () => {
      unsubscribe();
      stop();
    };
  }, [controller, root]);

  useEffect(() => {
    if (pref) controller.setPref(pref);
  }, [controller, pref]);
}
