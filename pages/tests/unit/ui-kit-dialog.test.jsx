import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { useKitDialog } from '../../assets/ui-kit/index.js';
import { cleanup, render } from './render.js';

afterEach(cleanup);

function Dialog({ open, onDismiss }) {
  const ref = useKitDialog(open, onDismiss);
  return <dialog ref={ref} className="qen-dialog"><p className="qen-dialog-body">Body</p></dialog>;
}

describe('kit dialog convention', () => {
  it('opens and closes with its input alone', () => {
    const r = render(<Dialog open={false} />);
    const dialog = r.$('dialog');
    expect(dialog.open).toBe(false);
    r.rerender(<Dialog open />);
    expect(dialog.open).toBe(true);
    r.rerender(<Dialog open />);
    expect(dialog.open).toBe(true);
    r.rerender(<Dialog open={false} />);
    expect(dialog.open).toBe(false);
  });

  it('turns Escape\'s cancel into the dismiss callback without closing', () => {
    const onDismiss = vi.fn();
    const r = render(<Dialog open onDismiss={onDismiss} />);
    const dialog = r.$('dialog');
    const cancel = new Event('cancel', { cancelable: true });
    act(() => dialog.dispatchEvent(cancel));
    expect(cancel.defaultPrevented).toBe(true);
    expect(onDismiss).toHaveBeenCalledTimes(1);
    expect(dialog.open).toBe(true);
    r.rerender(<Dialog open />);
    const again = new Event('cancel', { cancelable: true });
    act(() => dialog.dispatchEvent(again));
    expect(again.defaultPrevented).toBe(true);
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });
});
