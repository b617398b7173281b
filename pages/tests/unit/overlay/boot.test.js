// The overlay page shows it is alive while it is still starting.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { bootOverlay } from '../../../overlay/boot.js';

afterEach(() => vi.useRealTimers());

describe('bootOverlay', () => {
  it('beats every second while the frozen screen is on its way, and stops when the boot gives up', async () => {
    vi.useFakeTimers();
    let answer;
    const api = {
      heartbeat: vi.fn(() => Promise.resolve(null)),
      getFrozenScreen: vi.fn(() => new Promise((resolve) => { answer = resolve; })),
      finishCancel: vi.fn(() => Promise.resolve(null)),
    };
    document.body.innerHTML = '<canvas id="stage"></canvas>';
    HTMLCanvasElement.prototype.getContext = () => ({ fillRect() {} });
    const booting = bootOverlay(api, window);
    await vi.advanceTimersByTimeAsync(4500);
    expect(api.heartbeat).toHaveBeenCalledTimes(5);
    answer(null);
    await booting;
    expect(api.finishCancel).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(3000);
    expect(api.heartbeat).toHaveBeenCalledTimes(5);
  });
});
