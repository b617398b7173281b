import { useEffect, useRef } from 'react';

// The kit dialog convention for a <dialog class="qen-dialog">: it opens
// modally when `open` turns true and closes when it turns false; Escape's
// cancel event never closes it by itself but calls onDismiss (when given),
// so whether the dialog is open follows `open` alone. Returns the ref.
export function useKitDialog(open, onDismiss) {
  const ref = useRef(null);
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    if (open && !el.open) {
      if (typeof el.showModal === 'function') el.showModal();
      else el.setAttribute('open', '');
    } else if (!open && el.open) {
      if (typeof el.close === 'function') el.close();
      else el.removeAttribute('open');
    }
  }, [open]);

  useEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    const onCancel = (event) => {
      event.preventDefault();
      dismiss.current?.();
    };
    el.addEventListener('cancel', onCancel);
    return () => el.removeEventListener('cancel', onCancel);
  }, []);

  return ref;
}
