// The page-side bridge global that the framework injects at document start,
// as the development page reaches it. Pages proper use assets/bridge.
export const BRIDGE_GLOBAL = '__TARVIO_IPC__';

export function bridgeInvoke(command, args = {}) {
  const bridge = globalThis[BRIDGE_GLOBAL];
  if (!bridge || typeof bridge.invoke !== 'function') {
    return Promise.reject(new Error('page bridge missing'));
  }
  return bridge.invoke(command, args);
}
