// The account glue with the page's host over a recording bridge: the snapshot
// store, start-up refresh, deep-link callbacks, start-up links, sign-in and
// sign-out, and the log lines (never a code or a token).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SESSION_KEY, VERIFIER_KEY, AccountError } from '../../../settings/account/client.js';
import {
  GlueError, createAccountGlue, createSnapshotStore, resolveBaseUrl, toGlueError,
} from '../../../settings/account/glue.js';
import { createAccountHost } from '../../../settings/account/host.js';
import { fakeBridge } from '../fake-invoke.js';
import { scriptedFetch, serviceSession } from './fake-service.js';

const BASE = 'https://account.test';
const T0 = Date.UTC(2026, 9, 4, 12, 0, 0);
const T0_S = T0 / 1000;

const sessionText = (age, refresh = 'old') => JSON.stringify({ ...serviceSession({ refresh }), obtained_at: T0_S - age });
const verifierText = JSON.stringify({ verifier: 'pending-verifier', at: T0_S - 30 });

function setup({ snapshot = null, fixtures = {}, steps = [], builtInUrl = BASE, listenFails = false } = {}) {
  const bridge = fakeBridge({
    read_snapshot: snapshot, write_snapshot: null, debug_log: null, shell_open_external: null,
    'plugin:deep-link|get_current': null, ...fixtures,
  });
  const handlers = new Map();
  const listen = async (event, handler) => {
    if (listenFails) throw 'event.listen not allowed';
    handlers.set(event, handler);
    return () => handlers.delete(event);
  };
  const service = scriptedFetch(steps);
  const consoleErrors = [];
  const host = createAccountHost({ invoke: bridge.invoke, listen, console: { error: (...a) => consoleErrors.push(a[0]) } });
  const glue = createAccountGlue({ host, builtInUrl, fetch: service.fetch, sleep: async () => {} });
  const states = [];
  const errors = [];
  glue.subscribe((state) => states.push(state));
  glue.onError((error) => errors.push(error));
  return {
    bridge, glue, service, states, errors, handlers, consoleErrors,
    fire: (url) => handlers.get('account://callback')?.({ event: 'account://callback', payload: url }),
    written: () => JSON.parse(bridge.of('write_snapshot').at(-1).data),
    logs: () => bridge.of('debug_log').map((a) => a.msg),
  };
}

// Lets every pending promise of the glue run.
const flush = () => new Promise((resolve) => { setTimeout(resolve, 0); });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

describe('loading', () => {
  it('reads the snapshot, refreshes a due session and writes the whole store back', async () => {
    const fresh = serviceSession({ email: 'ana@example.org', refresh: 'new' });
    const t = setup({
      snapshot: JSON.stringify({ [SESSION_KEY]: sessionText(3400), [VERIFIER_KEY]: verifierText, 'other.key': 'x' }),
      steps: [{ status: 200, body: fresh }],
    });
    expect(t.states).toEqual([null]);
    await t.glue.init();
    expect(t.glue.init()).toBe(t.glue.init());
    expect(t.service.posts('/v1/auth/refresh').map((r) => r.body)).toEqual([{ refresh_token: 'old' }]);
    expect(t.states.at(-1)).toEqual({
      configured: true, centerUrl: BASE, redirectUri: 'tarvio://auth/callback', loggedIn: true,
      email: 'ana@example.org', syncedAt: T0_S,
    });
    expect(t.written()).toEqual({
      [SESSION_KEY]: JSON.stringify({ ...fresh, obtained_at: T0_S }), [VERIFIER_KEY]: verifierText, 'other.key': 'x',
    });
    expect(t.logs()).toEqual(expect.arrayContaining(['account: deeplink runtime listener ready', 'account: deeplink startup getCurrent -> 0 urls']));
  });

  it.each([
    ['fresh session', sessionText(3200), [], true, 0],
    ['refresh answered 401', sessionText(3400), [{ status: 401, body: {} }], false, 1],
    ['refresh failing on the network', sessionText(3400), ['drop', 'drop', 'drop'], true, 3],
    ['refresh answered 500', sessionText(3400), [{ status: 500, body: {} }], true, 1],
  ])('%s: signed in afterwards = %s', async (_, session, steps, loggedIn, attempts) => {
    const t = setup({ snapshot: JSON.stringify({ [SESSION_KEY]: session }), steps });
    await t.glue.init();
    expect(t.service.requests).toHaveLength(attempts);
    expect(t.glue.getState().loggedIn).toBe(loggedIn);
    expect(t.errors).toEqual([]);
    if (!loggedIn) expect(t.written()).toEqual({});
  });

  it.each([
    ['no file', null, []],
    ['not JSON', 'garbage', []],
    ['an array', '[1,2]', []],
    ['a read error', { __error: 'permission denied' }, ['account: snapshot read skipped: permission denied']],
    ['an unreadable session', JSON.stringify({ [SESSION_KEY]: '{broken' }), []],
  ])('%s: signed out, store empty', async (_, snapshot, logLines) => {
    const t = setup({ snapshot });
    await t.glue.init();
    expect(t.glue.getState()).toMatchObject({ configured: true, loggedIn: false, email: '', syncedAt: null });
    expect(t.logs()).toEqual(expect.arrayContaining(logLines));
  });

  it('a failed snapshot write is logged and the page goes on with its state', async () => {
    const fresh = serviceSession({ email: 'ana@example.org', refresh: 'new' });
    const t = setup({
      snapshot: JSON.stringify({ [SESSION_KEY]: sessionText(3400) }),
      fixtures: { write_snapshot: { __error: 'disk full' } },
      steps: [{ status: 200, body: fresh }],
    });
    await t.glue.init();
    expect(t.logs()).toContain('account: snapshot write failed: disk full');
    expect(t.glue.getState()).toMatchObject({ loggedIn: true, email: 'ana@example.org' });
  });

  // A keyring that refuses (its prompt cancelled) fails the write of the
  // pending sign-in: the attempt ends without a browser, and the next one
  // writes again.
  it('a sign-in whose pending verifier cannot be stored fails before the browser opens', async () => {
    const refusal = 'keyring_cancelled: Platform secure storage failure: Object does not exist';
    const t = setup({ fixtures: { write_snapshot: { __error: refusal } } });
    const error = await t.glue.login().catch((e) => e);
    // The back end's text, which names the refusal, is the error's message.
    expect([error.name, error.kind, error.message]).toEqual(['GlueError', 'unknown', refusal]);
    expect(t.bridge.of('shell_open_external')).toHaveLength(0);
    expect(t.logs()).toContain(`account: snapshot write failed: ${refusal}`);

    t.bridge.answers.write_snapshot = null;
    await t.glue.login();
    expect(t.bridge.of('write_snapshot')).toHaveLength(2);
    expect(JSON.parse(t.written()[VERIFIER_KEY]).verifier).toBe(JSON.parse(JSON.parse(t.bridge.of('write_snapshot')[0].data)[VERIFIER_KEY]).verifier);
    expect(t.bridge.of('shell_open_external')).toHaveLength(1);
  });
});

describe('callback links', () => {
  it('a link arriving while the snapshot is read is exchanged after loading; the log shows no code', async () => {
    let answer;
    const t = setup({
      snapshot: () => new Promise((resolve) => { answer = resolve; }),
      steps: [{ status: 200, body: serviceSession({ email: 'bo@example.org' }) }],
    });
    const loading = t.glue.init();
    await flush();
    const early = t.glue.handleDeepLink('tarvio://auth/callback?code=SECRETCODE');
    await flush();
    expect(t.service.requests).toEqual([]);
    answer(JSON.stringify({ [VERIFIER_KEY]: verifierText }));
    await loading;
    await early;
    expect(t.service.posts('/v1/auth/token')[0].body).toEqual({ code: 'SECRETCODE', code_verifier: 'pending-verifier', client_id: 'tarvio' });
    expect(t.glue.getState()).toMatchObject({ loggedIn: true, email: 'bo@example.org', syncedAt: T0_S });
    expect(Object.keys(t.written())).toEqual([SESSION_KEY]);

    t.fire('tarvio://auth/callback?code=SECRETCODE&state=xy');
    await flush();
    expect(t.logs()).toContain('account: deeplink recv tarvio://auth/callback code:len=10 state:len=2');
    expect(t.logs().join('\n')).not.toContain('SECRETCODE');
    expect(t.service.requests).toHaveLength(1);
    expect(t.errors).toEqual([]);
  });

  it('ignores other paths, other schemes and callbacks it did not start', async () => {
    const t = setup({ snapshot: JSON.stringify({ [VERIFIER_KEY]: verifierText }) });
    await t.glue.init();
    t.fire('tarvio://auth/other?code=1');
    t.fire('https://auth/callback?code=1');
    t.fire('tarvio://auth/callback?state=no-code');
    await flush();
    expect(t.service.requests).toEqual([]);
    const noVerifier = setup();
    await noVerifier.glue.handleDeepLink('tarvio://auth/callback?code=1');
    expect(noVerifier.service.requests).toEqual([]);
    expect(noVerifier.errors).toEqual([]);
  });

  it.each([
    [{ status: 400, body: { error: 'invalid_grant', message: 'code used' } }, 'server', 400],
    [{ status: 401, body: {} }, 'unauthorized', 401],
    ['drop', 'network', undefined],
  ])('a failed exchange %j reaches the error listeners as %s', async (step, kind, status) => {
    const t = setup({ snapshot: JSON.stringify({ [VERIFIER_KEY]: verifierText }), steps: [step, step, step] });
    await t.glue.handleDeepLink('tarvio://auth/callback?code=1');
    expect(t.errors.map((e) => [e.name, e.kind, e.status])).toEqual([['GlueError', kind, status]]);
    expect(t.glue.getState().loggedIn).toBe(false);
  });

  it('start-up links are exchanged in order; a failing plug-in ends that step quietly', async () => {
    const t = setup({
      snapshot: JSON.stringify({ [VERIFIER_KEY]: verifierText }),
      fixtures: { 'plugin:deep-link|get_current': ['tarvio://auth/other', 'tarvio://auth/callback?code=C1'] },
      steps: [{ status: 200, body: serviceSession() }],
    });
    await t.glue.init();
    expect(t.service.posts('/v1/auth/token').map((r) => r.body.code)).toEqual(['C1']);
    expect(t.glue.getState().loggedIn).toBe(true);
    expect(t.logs()).toContain('account: deeplink startup getCurrent -> 2 urls');

    const failing = setup({ fixtures: { 'plugin:deep-link|get_current': { __error: 'no plug-in' } } });
    await failing.glue.init();
    expect(failing.logs()).toContain('account: deeplink startup getCurrent failed: no plug-in');
    expect(failing.glue.getState().loggedIn).toBe(false);
  });

  it('a refused listener is logged and written to the console; loading goes on', async () => {
    const t = setup({ listenFails: true });
    await t.glue.init();
    expect(t.logs()).toContain('account: deeplink listener subscribe failed: event.listen not allowed');
    expect(t.consoleErrors).toEqual(['account://callback listen failed']);
    expect(t.glue.getState().loggedIn).toBe(false);
  });
});

describe('sign-in and sign-out', () => {
  it('login stores a verifier, warms the service up and opens the browser', async () => {
    const t = setup({ steps: [{ status: 200, body: { ok: true } }] });
    await t.glue.login();
    const [opened] = t.bridge.of('shell_open_external');
    const url = new URL(opened.url);
    expect(url.origin + url.pathname).toBe(`${BASE}/login/`);
    expect(url.searchParams.get('redirect_uri')).toBe('tarvio://auth/callback');
    expect(JSON.parse(t.written()[VERIFIER_KEY]).at).toBe(T0_S);
    await flush();
    expect(t.service.requests.map((r) => [r.method, r.url])).toEqual([['GET', `${BASE}/healthz`]]);
    expect(t.logs()).toEqual(expect.arrayContaining([
      `account: login authorize ${BASE}/login/ query-empty`, 'account: login browser opened',
    ]));
  });

  it('a browser that cannot be opened fails the sign-in; no base URL fails as not configured', async () => {
    const blocked = setup({ fixtures: { shell_open_external: { __error: 'blocked external url: x' } } });
    await expect(blocked.glue.login()).rejects.toBe('blocked external url: x');
    expect(blocked.logs()).toContain('account: login browser open failed: blocked external url: x');

    const unconfigured = setup({ builtInUrl: '  ' });
    const error = await unconfigured.glue.login().catch((e) => e);
    expect([error.name, error.kind, error.message]).toEqual(['GlueError', 'not_configured', '账户中心地址未配置(Tarvio)']);
    expect(unconfigured.glue.getState()).toMatchObject({ configured: false, centerUrl: '' });
  });

  it('logout tells the service and signs out even when the service fails', async () => {
    const t = setup({
      snapshot: JSON.stringify({ [SESSION_KEY]: sessionText(10, 'r-7'), [VERIFIER_KEY]: verifierText }),
      steps: [{ status: 500, body: {} }],
    });
    await t.glue.init();
    expect(t.glue.getState().loggedIn).toBe(true);
    await t.glue.logout();
    expect(t.service.posts('/v1/auth/logout')[0].body).toEqual({ refresh_token: 'r-7' });
    expect(t.glue.getState()).toMatchObject({ loggedIn: false, email: '', syncedAt: null });
    expect(t.written()).toEqual({});
  });

  it('dispose stops listening and drops every listener', async () => {
    const t = setup();
    await t.glue.init();
    expect(t.handlers.has('account://callback')).toBe(true);
    const before = t.states.length;
    t.glue.dispose();
    expect(t.handlers.has('account://callback')).toBe(false);
    await t.glue.logout();
    expect(t.states).toHaveLength(before);
  });
});

describe('helpers', () => {
  it.each([
    [{ envUrl: ' https://env.test/ ', defaultUrl: 'https://d.test', builtInUrl: BASE }, 'https://env.test'],
    [{ urlStorage: { getItem: () => 'https://stored.test//' }, builtInUrl: BASE }, 'https://stored.test'],
    [{ urlStorage: { getItem: () => { throw new Error('denied'); } }, defaultUrl: 'https://d.test/', builtInUrl: BASE }, 'https://d.test'],
    [{ envUrl: '/', defaultUrl: '', builtInUrl: `${BASE}/` }, BASE],
    [{ builtInUrl: '' }, ''],
  ])('resolveBaseUrl(%j) = %s', (options, url) => {
    expect(resolveBaseUrl(options)).toBe(url);
  });

  it('converts failures into glue errors', () => {
    const cases = [
      [new AccountError('pkce_missing', 'm'), 'pkce_missing', undefined],
      [new AccountError('request_failed', 'HTTP 401', 401), 'unauthorized', 401],
      [new AccountError('unauthorized', 'm'), 'unauthorized', undefined],
      [new AccountError('request_failed', 'HTTP 503', 503), 'server', 503],
      [new AccountError('invalid_response', 'm'), 'unknown', undefined],
      [new TypeError('Failed to fetch'), 'network', undefined],
      ['plain text', 'unknown', undefined],
    ];
    for (const [input, kind, status] of cases) {
      const error = toGlueError(input);
      expect([error.kind, error.status, error.cause], String(input)).toEqual([kind, status, input]);
    }
    const same = new GlueError('server', 'x');
    expect(toGlueError(same)).toBe(same);
  });

  it('the snapshot store says whether its latest state is kept, asking the keyring once for each try', async () => {
    const outcomes = [false, true, false, false];
    const writes = [];
    const store = createSnapshotStore(null, (text) => {
      writes.push(text);
      return outcomes.shift();
    });
    // Refused while the caller waits: not asked again.
    store.set('a', '1');
    await expect(store.saved()).resolves.toBe(false);
    expect(writes).toEqual(['{"a":"1"}']);
    // Refused earlier: the next caller tries once more.
    await expect(store.saved()).resolves.toBe(true);
    expect(writes).toEqual(['{"a":"1"}', '{"a":"1"}']);
    store.set('b', '2');
    store.remove('a');
    await expect(store.saved()).resolves.toBe(false);
    expect(writes.at(-1)).toBe('{"b":"2"}');
    const rejecting = createSnapshotStore(null, () => Promise.reject(new Error('gone')));
    rejecting.set('a', '1');
    await expect(rejecting.saved()).resolves.toBe(false);
  });

  it('the snapshot store writes the whole map after each change, keeping its order', async () => {
    const writes = [];
    const store = createSnapshotStore(JSON.stringify({ b: '1', a: '2', n: 3 }), (text) => writes.push(text));
    store.set('c', '3');
    store.remove('b');
    await flush();
    expect(writes).toEqual(['{"b":"1","a":"2","c":"3"}', '{"a":"2","c":"3"}']);
    expect(store.get('n')).toBeNull();
  });
});
