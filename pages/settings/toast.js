import { useEffect, useRef, useState } from 'react';

export const TOAST_MS = 3500;

// One toast at a time: a new one replaces the current one and restarts the
// hide timer.
export function useToast(win) {
  const [toast, setToast] = useState(null);
  const timer = useRef(null);
  useEffect(() => () => win.clearTimeout(timer.current), [win]);
  const show = (text, ok) => {
    win.clearTimeout(timer.current);
    setToast((current) => ({ text, ok, id: (current?.id ?? 0) + 1 }));
    timer.current = win.setTimeout(() => setToast(null), TOAST_MS);
  };
  return [toast, show];
}
