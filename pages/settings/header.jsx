import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { WinHeader } from '../assets/ui-kit/index.js';

// The title bar. It asks the window whether it is maximized when it mounts,
// after every resize and after a toggle, and marks the root element
// "maximized" meanwhile. Failed window queries are ignored.
export function PreferencesHeader({ lang, windowApi, frame, root }) {
  const [maximized, setMaximized] = useState(false);
  const ask = useRef(() => {});

  useEffect(() => {
    let alive = true;
    let asking = false;
    let again = false;
    // Resizes come in bursts while the user drags a border: one question at
    // a time, and one more when sizes changed meanwhile.
    ask.current = () => {
      if (asking) {
        again = true;
        return;
      }
      asking = true;
      frame.isMaximized().then((answer) => {
        if (alive) setMaximized(answer === true);
      }, () => {}).finally(() => {
        asking = false;
        if (alive && again) {
          again = false;
          ask.current();
        }
      });
    };
    ask.current();
    const stop = frame.onResized(() => ask.current());
    return () => {
      alive = false;
      stop();
    };
  }, [frame]);

  useLayoutEffect(() => {
    root.classList.toggle('maximized', maximized);
  }, [root, maximized]);

  return (
    <WinHeader title="Tarvio" lang={lang} maximized={maximized}
      onMinimize={() => windowApi.minimize().catch(() => {})}
      onClose={() => windowApi.close().catch(() => {})}
      onMaximize={() => frame.toggleMaximize().then(() => ask.current(), () => {})} />
  );
}
