// The account client as the preferences page uses it: the back end's snapshot
// store, the account state and its listeners, deep-link callbacks and the
// sign-in start. One glue per page; everything waits for init(), so a
// callback that arrives while the snapshot is read is handled afterwards.
import { emailFromAccessToken, matchCallbackUrl } from './callback-url.js';
import { AccountError, SESSION_KEY, createAccountClient, isNetworkFailure } from './client.js';

export const URL_STORAGE_KEY = 'morvane:account-url';

export class GlueError extends Error {
  constructor(kind, message, { status, cause } = {}) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = 'GlueError';
    this.kind = kind;
    if (status !== undefined) this.status = status;
  }
}

export function toGlueError(error) {
  if (error instanceof GlueError) return error;
  if (error instanceof AccountError) {
    const { code, status, message } = error;
    if (code === 'pkce_missing') return new GlueError('pkce_missing', message, { cause: error });
    if (status === 401 || code === 'unauthorized') return new GlueError('unauthorized', message, { status, cause: error });
    if (typeof status === 'number') return new GlueError('server', message, { status, cause: error });
    return new GlueError('unknown', message, { cause: error });
  }
  if (isNetworkFailure(error)) return new GlueError('network', error.message, { cause: error });
  return new GlueError('unknown', error instanceof Error ? error.message : String(error), { cause: error });
}

const trimmedUrl = (value) => (typeof value === 'string' ? value.trim().replace(/\/+$/, '') : '');

function storedUrl(urlStorage) {
  try {
    return urlStorage?.getItem(URL_STORAGE_KEY);
  } catch {
    return '';
  }
}

// The first of: the host's build-time URL, the stored override, the default
// option, the built-in base URL. The preferences page gives only the last.
export function resolveBaseUrl({ envUrl, urlStorage, defaultUrl, builtInUrl }) {
  for (const candidate of [envUrl, storedUrl(urlStorage), defaultUrl, builtInUrl]) {
    const url = trimmedUrl(candidate);
    if (url) return url;
  }
  return '';
}

// The page's key/value store kept by the back end: a map seeded from the
// snapshot text; every change writes the whole map back as one JSON object.
// write(text) answers true for a kept write; false, the failure's text, or a
// rejection for one that failed.
export function createSnapshotStore(text, write) {
  const map = new Map();
  try {
    const seed = JSON.parse(text);
    if (seed !== null && typeof seed === 'object' && !Array.isArray(seed)) {
      for (const [key, value] of Object.entries(seed)) if (typeof value === 'string') map.set(key, value);
    }
  } catch {
    // No snapshot, or an unreadable one: start empty (signed out).
  }
  let lastWrite = Promise.resolve(true);
  // The latest write's outcome once it is known (null while it runs).
  let lastKept = true;
  // What the latest failed write answered ("" when it gave no text).
  let lastFailure = '';
  const flush = () => {
    const text = JSON.stringify(Object.fromEntries(map));
    const attempt = Promise.resolve().then(() => write(text)).then(
      (outcome) => {
        if (outcome !== false && typeof outcome !== 'string') return true;
        lastFailure = outcome || '';
        return false;
      },
      (error) => {
        lastFailure = String(error instanceof Error ? error.message : (error ?? ''));
        return false;
      },
    );
    lastWrite = attempt;
    lastKept = null;
    attempt.then((ok) => { if (lastWrite === attempt) lastKept = ok; });
    return attempt;
  };
  return {
    get: (key) => (map.has(key) ? map.get(key) : null),
    set(key, value) {
      map.set(key, String(value));
      flush();
    },
    remove(key) {
      map.delete(key);
      flush();
    },
    // Whether the store as it stands is kept: the latest write's outcome. A
    // state an earlier attempt could not keep is written once more; a write
    // refused while we wait is not (the user who cancelled the keyring's
    // prompt is not asked a second time).
    async saved() {
      if (lastKept === false) flush();
      for (;;) {
        const pending = lastWrite;
        const ok = await pending;
        if (pending === lastWrite) return ok;
      }
    },
    // The text the latest failed write answered, "" when none did.
    failure: () => lastFailure,
  };
}

function readSession(store) {
  try {
    const session = JSON.parse(store.get(SESSION_KEY));
    return session !== null && typeof session === 'object' && !Array.isArray(session) ? session : null;
  } catch {
    return null;
  }
}

// host: the AccountHost (host.js). builtInUrl: the account service's base URL
// of this build. clock, fetch, crypto, sleep: for tests.
export function createAccountGlue({
  scheme = 'tarvio', clientId = 'tarvio', productName = 'Tarvio', host, urlStorage, defaultUrl, builtInUrl,
  clock = Date.now, fetch, crypto, sleep,
}) {
  const redirectUri = `${scheme}://auth/callback`;
  const stateListeners = new Set();
  const errorListeners = new Set();
  let loading = null;
  let store = null;
  let client = null;
  let baseUrl = '';
  let session = null;
  let state = null;
  let stopListening = null;
  let disposed = false;

  function publish() {
    state = Object.freeze({
      configured: Boolean(client),
      centerUrl: baseUrl,
      redirectUri,
      loggedIn: session !== null,
      email: session ? emailFromAccessToken(session.access_token) : '',
      syncedAt: session && typeof session.obtained_at === 'number' ? session.obtained_at : null,
    });
    for (const listener of [...stateListeners]) listener(state);
  }

  function reportError(error) {
    const glueError = toGlueError(error);
    for (const listener of [...errorListeners]) listener(glueError);
  }

  async function takeDeepLink(url) {
    if (!client || !url) return;
    const query = matchCallbackUrl(url, scheme);
    if (query === null) return;
    try {
      const next = await client.handleCallback(query);
      if (next) {
        session = next;
        publish();
      }
    } catch (error) {
      // A callback this window did not start (no verifier) is not an error.
      if (error instanceof AccountError && error.code === 'pkce_missing') return;
      reportError(error);
    }
  }

  async function load() {
    let text = null;
    try {
      text = await host.readSnapshot();
    } catch {
      text = null;
    }
    store = createSnapshotStore(text, (data) => host.writeSnapshot(data));
    baseUrl = resolveBaseUrl({ envUrl: host.envUrl?.(), urlStorage, defaultUrl, builtInUrl });
    if (baseUrl) client = createAccountClient({ baseUrl, clientId, redirectUri, store, clock, fetch, crypto, sleep });
    session = readSession(store);
    publish();
    const stop = await host.onOpenUrl((url) => { handleDeepLink(url); });
    if (disposed) {
      stop?.();
      return;
    }
    stopListening = stop;
    if (typeof host.getStartupUrls === 'function') {
      try {
        for (const url of await host.getStartupUrls()) await takeDeepLink(url);
      } catch {
        // Start-up links are a best effort; the event road still works.
      }
    }
    if (client?.hasSession()) {
      try {
        session = await client.refreshIfDue();
        publish();
      } catch {
        // Not refreshed now: the stored session stays.
      }
    }
  }

  function init() {
    loading ??= load();
    return loading;
  }

  async function handleDeepLink(url) {
    await init();
    await takeDeepLink(url);
  }

  async function login() {
    await init();
    if (!client) throw new GlueError('not_configured', `账户中心地址未配置(${productName})`);
    const url = await client.createLoginUrl();
    // The pending sign-in must be kept before the browser opens, or its
    // callback finds nothing to exchange: a refused keyring (a cancelled
    // prompt) ends the attempt here, and the button comes back.
    if (!(await store.saved())) throw new GlueError('unknown', store.failure() || 'the sign-in could not be stored');
    // Wakes the service while the browser opens; its outcome does not matter.
    Promise.resolve().then(() => (fetch ?? globalThis.fetch)(`${client.baseUrl}/healthz`)).catch(() => {});
    await host.openExternal(url);
  }

  async function logout() {
    await init();
    if (client) await client.logout();
    session = null;
    publish();
  }

  return {
    init,
    getClient: () => client,
    // null until the snapshot has been read.
    getState: () => state,
    subscribe(listener) {
      stateListeners.add(listener);
      listener(state);
      return () => stateListeners.delete(listener);
    },
    onError(listener) {
      errorListeners.add(listener);
      return () => errorListeners.delete(listener);
    },
    handleDeepLink,
    login,
    logout,
    dispose() {
      disposed = true;
      stopListening?.();
      stopListening = null;
      stateListeners.clear();
      errorListeners.clear();
      client = null;
      store = null;
      session = null;
    },
  };
}
