import { afterEach, describe, expect, it } from 'vitest';
import { BRIDGE_GLOBAL, bridgeInvoke } from '../rig/bridge-global.js';

describe('bridgeInvoke', () => {
  afterEach(() => { delete globalThis[BRIDGE_GLOBAL]; });

  it('rejects when the page runs without the bridge', async () => {
    await expect(bridgeInvoke('update_version')).rejects.toThrow('page bridge missing');
  });

  it('passes the command and its arguments through', async () => {
    const calls = [];
    globalThis[BRIDGE_GLOBAL] = { invoke: async (cmd, args) => { calls.push([cmd, args]); return '0.14.1'; } };
    await expect(bridgeInvoke('update_version', { a: 1 })).resolves.toBe('0.14.1');
    expect(calls).toEqual([['update_version', { a: 1 }]]);
  });
});
