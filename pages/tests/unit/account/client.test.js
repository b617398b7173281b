// The account client against a scripted service: PKCE, the sign-in URL and
// its reuse window, the code exchange, refresh thresholds and retries (fake
// timers), logout, and the readers of tokens and callback links.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { matchCallbackUrl, emailFromAccessToken, redactCallbackUrl } from '../../../settings/account/callback-url.js';
import {
  AccountError, SESSION_KEY, VERIFIER_KEY, createAccountClient,
} from '../../../settings/account/client.js';
import { base64url, challengeFor, createPkcePair } from '../../../settings/account/pkce.js';
import { jwt, mapStore, scriptedFetch, serviceSession } from './fake-service.js';

const BASE = 'https://account.test';
const T0 = Date.UTC(2026, 9, 4, 12, 0, 0);
const T0_S = T0 / 1000;

function makeClient({ steps, store = mapStore(), ...rest } = {}) {
  const service = scriptedFetch(steps);
  const client = createAccountClient({
    baseUrl: `${BASE}/`, clientId: 'tarvio', redirectUri: 'tarvio://auth/callback', store, fetch: service.fetch, ...rest,
  });
  return { client, store, service };
}

// Settles a promise while the fake clock runs every timer it waits for.
async function runToEnd(promise) {
  const outcome = promise.then((value) => ({ value }), (error) => ({ error }));
  await vi.runAllTimersAsync();
  return outcome;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

describe('PKCE', () => {
  it('matches the RFC 7636 appendix B example', async () => {
    const octets = [116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105,
      214, 191, 240, 91, 88, 5, 88, 83, 132, 141, 121];
    const crypto = { getRandomValues: (array) => { array.set(octets); return array; }, subtle: globalThis.crypto.subtle };
    expect(await createPkcePair(crypto)).toEqual({
      verifier: 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk',
      challenge: 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM',
    });
  });

  it('base64url has no padding and uses - and _', () => {
    expect(base64url(Uint8Array.from([0xfb, 0xff, 0xfe]))).toBe('-__-');
    expect(base64url(Uint8Array.from([0xff]))).toBe('_w');
  });
});

describe('sign-in URL', () => {
  it('reuses the stored verifier for 600 s and makes a fresh one after', async () => {
    const { client, store } = makeClient();
    const first = new URL(await client.createLoginUrl());
    expect(first.origin + first.pathname).toBe(`${BASE}/login/`);
    expect([...first.searchParams.keys()]).toEqual(['client_id', 'redirect_uri', 'code_challenge']);
    expect(first.searchParams.get('client_id')).toBe('tarvio');
    expect(first.searchParams.get('redirect_uri')).toBe('tarvio://auth/callback');
    const pending = JSON.parse(store.get(VERIFIER_KEY));
    expect(pending).toEqual({ verifier: expect.stringMatching(/^[A-Za-z0-9_-]{43}$/), at: T0_S });
    expect(first.searchParams.get('code_challenge')).toBe(await challengeFor(pending.verifier));

    vi.setSystemTime(T0 + 599_999);
    const again = new URL(await client.createLoginUrl());
    expect(again.searchParams.get('code_challenge')).toBe(first.searchParams.get('code_challenge'));
    expect(JSON.parse(store.get(VERIFIER_KEY))).toEqual(pending);

    vi.setSystemTime(T0 + 600_000);
    const fresh = new URL(await client.createLoginUrl());
    expect(fresh.searchParams.get('code_challenge')).not.toBe(first.searchParams.get('code_challenge'));
    expect(JSON.parse(store.get(VERIFIER_KEY)).at).toBe(T0_S + 600);
  });

  it('an unreadable pending verifier is replaced', async () => {
    for (const stored of ['not json', '{"at":1}', JSON.stringify({ verifier: 'v', at: 'soon' })]) {
      const { client, store } = makeClient({ store: mapStore({ [VERIFIER_KEY]: stored }) });
      await client.createLoginUrl();
      expect(JSON.parse(store.get(VERIFIER_KEY)).verifier).toHaveLength(43);
    }
  });
});

describe('callback', () => {
  it.each([
    ['tarvio://auth/callback?code=X&state=s', '?code=X&state=s'],
    ['tarvio://auth/callback', ''],
    ['tarvio:/auth/callback?code=X', '?code=X'],
    ['tarvio://auth/callback#frag', ''],
    ['tarvio://auth/other?code=X', null],
    ['tarvio://auth/callback/?code=X', null],
    ['https://auth/callback?code=X', null],
    ['other://auth/callback?code=X', null],
    ['not a url', null],
  ])('%s matches as %j', (url, query) => {
    expect(matchCallbackUrl(url)).toBe(query);
  });

  it('exchanges the code once: verifier removed before the request, session stored with obtained_at', async () => {
    const session = serviceSession();
    const store = mapStore();
    const service = scriptedFetch([{ status: 200, body: session }]);
    let verifierAtRequest;
    const { client } = makeClient({
      store, fetch: (...args) => { verifierAtRequest = store.get(VERIFIER_KEY); return service.fetch(...args); },
    });
    expect(await client.handleCallback('?state=only')).toBeNull();
    expect(service.requests).toEqual([]);

    await client.createLoginUrl();
    const { verifier } = JSON.parse(store.get(VERIFIER_KEY));
    const stored = await client.handleCallback('?code=abc');
    expect(verifierAtRequest).toBeNull();
    expect(service.requests).toEqual([{
      url: `${BASE}/v1/auth/token`, method: 'POST', contentType: 'text/plain;charset=UTF-8',
      body: { code: 'abc', code_verifier: verifier, client_id: 'tarvio' }, at: T0,
    }]);
    expect(stored).toEqual({ ...session, obtained_at: T0_S });
    expect(JSON.parse(store.get(SESSION_KEY))).toEqual(stored);
    expect(store.get(VERIFIER_KEY)).toBeNull();

    const second = await client.handleCallback('?code=abc').catch((error) => error);
    expect(second).toBeInstanceOf(AccountError);
    expect([second.code, second.message]).toEqual(['pkce_missing', 'No pending PKCE verifier — call login() first']);
    expect(service.requests).toHaveLength(1);
  });

  it.each([
    [{ status: 400, body: { error: 'invalid_grant', message: 'code used' } }, 'invalid_grant', 'code used', 400],
    [{ status: 502, body: '<html>bad gateway</html>' }, 'request_failed', 'HTTP 502', 502],
    [{ status: 500, body: { detail: 'x' } }, 'request_failed', 'HTTP 500', 500],
  ])('a refused exchange %j fails with code %s', async (answer, code, message, status) => {
    const { client } = makeClient({ steps: [answer], store: mapStore({ [VERIFIER_KEY]: JSON.stringify({ verifier: 'v', at: T0_S }) }) });
    const error = await client.handleCallback('?code=abc').catch((e) => e);
    expect(error).toBeInstanceOf(AccountError);
    expect({ code: error.code, message: error.message, status: error.status }).toEqual({ code, message, status });
  });
});

describe('refresh', () => {
  const storedSession = (age, extra = {}) => mapStore({
    [SESSION_KEY]: JSON.stringify({ ...serviceSession({ refresh: 'old' }), obtained_at: T0_S - age, ...extra }),
  });

  it.each([
    [3400, false, true],
    [3301, false, true],
    [3299, false, false],
    [3200, false, false],
    [0, true, true],
  ])('a 3600 s session obtained %i s ago (forced: %s) is refreshed: %s', async (age, force, refreshed) => {
    const fresh = serviceSession({ refresh: 'new' });
    const { client, store, service } = makeClient({ steps: [{ status: 200, body: fresh }], store: storedSession(age) });
    const session = await client.refreshIfDue({ force });
    expect(service.posts('/v1/auth/refresh').map((r) => r.body)).toEqual(refreshed ? [{ refresh_token: 'old' }] : []);
    expect(session.refresh_token).toBe(refreshed ? 'new' : 'old');
    expect(session.obtained_at).toBe(refreshed ? T0_S : T0_S - age);
    expect(JSON.parse(store.get(SESSION_KEY))).toEqual(session);
  });

  it('401 removes the session; 500 is tried once and keeps it', async () => {
    const gone = makeClient({ steps: [{ status: 401, body: { error: 'unauthorized' } }], store: storedSession(3400) });
    expect(await gone.client.refreshIfDue()).toBeNull();
    expect(gone.store.get(SESSION_KEY)).toBeNull();

    const failing = makeClient({ steps: [{ status: 500, body: {} }, { status: 200, body: serviceSession() }], store: storedSession(3400) });
    const { error } = await runToEnd(failing.client.refreshIfDue());
    expect([error.name, error.status]).toEqual(['AccountError', 500]);
    expect(failing.service.requests).toHaveLength(1);
    expect(JSON.parse(failing.store.get(SESSION_KEY)).refresh_token).toBe('old');
  });

  it('network failures are tried three times, 700 and 1400 ms apart, then the session is kept', async () => {
    const dropped = makeClient({ steps: ['drop', 'drop', 'drop', { status: 200, body: serviceSession() }], store: storedSession(3400) });
    const { error } = await runToEnd(dropped.client.refreshIfDue());
    expect(error).toBeInstanceOf(TypeError);
    const times = dropped.service.requests.map((r) => r.at - T0);
    expect(times).toEqual([0, 700, 2100]);
    expect(JSON.parse(dropped.store.get(SESSION_KEY)).refresh_token).toBe('old');

    vi.setSystemTime(T0);
    const recovers = makeClient({ steps: ['drop', 'drop', { status: 200, body: serviceSession({ refresh: 'new' }) }], store: storedSession(3400) });
    const { value } = await runToEnd(recovers.client.refreshIfDue());
    expect(value.refresh_token).toBe('new');
    expect(value.obtained_at).toBe(T0_S + 2);
  });

  it('an exception other than a network failure is not retried', async () => {
    const fetch = vi.fn(async () => { throw new RangeError('bad init'); });
    const { client } = makeClient({ fetch, store: storedSession(3400) });
    const { error } = await runToEnd(client.refreshIfDue());
    expect(error).toBeInstanceOf(RangeError);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('without a session there is nothing to refresh; an unreadable one is dropped', async () => {
    expect(await makeClient().client.refreshIfDue()).toBeNull();
    const { client, store } = makeClient({ store: mapStore({ [SESSION_KEY]: '{broken' }) });
    expect(client.hasSession()).toBe(false);
    expect(store.map.has(SESSION_KEY)).toBe(false);
  });
});

describe('logout', () => {
  it('tells the service, ignores its failure, and forgets session and verifier', async () => {
    for (const steps of [[{ status: 200, body: { ok: true } }], [{ status: 500, body: {} }], ['drop', 'drop', 'drop']]) {
      const store = mapStore({
        [SESSION_KEY]: JSON.stringify({ ...serviceSession({ refresh: 'r-9' }), obtained_at: T0_S }),
        [VERIFIER_KEY]: JSON.stringify({ verifier: 'v', at: T0_S }),
        other: 'kept',
      });
      const { client, service } = makeClient({ steps, store });
      const { error } = await runToEnd(client.logout());
      expect(error).toBeUndefined();
      expect(service.posts('/v1/auth/logout')[0].body).toEqual({ refresh_token: 'r-9' });
      expect([...store.map.keys()]).toEqual(['other']);
    }
  });
});

describe('readers', () => {
  it.each([
    [jwt({ email: 'ana@example.org' }), 'ana@example.org'],
    [jwt({ email: 'zoë@exämple.de' }), 'zoë@exämple.de'],
    [jwt({ sub: 'x' }), ''],
    [jwt({ email: 42 }), ''],
    [jwt('not json'), ''],
    [jwt('null'), ''],
    ['a.b', ''],
    ['a.b.c.d', ''],
    [`x.${Buffer.from('{"email":"a@b"}').toString('base64url')}.y`, 'a@b'],
    ['x.%%%.y', ''],
    [undefined, ''],
    [12, ''],
  ])('emailFromAccessToken(%j) = %j', (token, email) => {
    expect(emailFromAccessToken(token)).toBe(email);
  });

  it.each([
    ['tarvio://auth/callback?code=SECRET123&state=st', 'tarvio://auth/callback code:len=9 state:len=2'],
    ['tarvio://auth/callback?error=access_denied&state=abc', 'tarvio://auth/callback state:len=3 error=access_denied'],
    ['tarvio://auth/callback?foo=1', 'tarvio://auth/callback query-empty'],
    ['tarvio://auth/callback?', 'tarvio://auth/callback query-empty'],
    ['tarvio://auth/callback', 'tarvio://auth/callback'],
    ['tarvio://auth/callback?code=abc#frag', 'tarvio://auth/callback code:len=3'],
    ['https://a.test/login/?client_id=tarvio&code_challenge=c', 'https://a.test/login/ query-empty'],
  ])('redactCallbackUrl(%s)', (url, line) => {
    expect(redactCallbackUrl(url)).toBe(line);
  });
});
