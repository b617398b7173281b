// @vitest-environment node
// The account client and glue over real HTTP against the loopback account
// service (tests/peers/account-service.mjs), including its fault switches.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { startAccountService } from '../../../../tests/peers/account-service.mjs';
import { SESSION_KEY, createAccountClient } from '../../../settings/account/client.js';
import { createAccountGlue } from '../../../settings/account/glue.js';
import { createAccountHost } from '../../../settings/account/host.js';
import { challengeFor } from '../../../settings/account/pkce.js';
import { fakeBridge } from '../fake-invoke.js';
import { mapStore } from './fake-service.js';

const SERVICE = resolve(import.meta.dirname, '../../../../tests/peers/account-service.mjs');
const running = [];
afterEach(async () => {
  while (running.length) await running.pop()();
});

async function service(options) {
  const s = await startAccountService(options);
  running.push(s.close);
  return s;
}

// What the browser does with the sign-in URL: the service answers with a
// redirect to the callback link.
async function browserSignIn(loginUrl) {
  const answer = await fetch(loginUrl, { redirect: 'manual' });
  expect(answer.status).toBe(302);
  return answer.headers.get('location');
}

function signedInClient(s, waits = []) {
  return createAccountClient({
    baseUrl: s.url, clientId: 'tarvio', redirectUri: 'tarvio://auth/callback', store: mapStore(),
    sleep: async (ms) => { waits.push(ms); },
  });
}

async function signIn(client) {
  const link = await browserSignIn(await client.createLoginUrl());
  return client.handleCallback(new URL(link).search);
}

describe('loopback account service', () => {
  it('signs the page in through the browser redirect and the callback event', async () => {
    const s = await service({ email: 'ana@example.org' });
    const bridge = fakeBridge({ read_snapshot: null, write_snapshot: null, debug_log: null, shell_open_external: null,
      'plugin:deep-link|get_current': null });
    const handlers = new Map();
    const listen = async (event, handler) => { handlers.set(event, handler); return () => {}; };
    const glue = createAccountGlue({ host: createAccountHost({ invoke: bridge.invoke, listen }), builtInUrl: s.url });
    await glue.login();
    const link = await browserSignIn(bridge.of('shell_open_external')[0].url);
    expect(link).toMatch(/^tarvio:\/\/auth\/callback\?code=[\w-]+$/);
    const signedIn = new Promise((done) => { glue.subscribe((state) => { if (state?.loggedIn) done(); }); });
    handlers.get('account://callback')({ payload: link });
    await signedIn;
    expect(glue.getState()).toMatchObject({ loggedIn: true, email: 'ana@example.org', centerUrl: s.url });
    const token = s.requests.find((r) => r.path === '/v1/auth/token');
    expect(token.contentType).toBe('text/plain;charset=UTF-8');
    expect(Object.keys(token.body)).toEqual(['code', 'code_verifier', 'client_id']);
    expect(s.requests.map((r) => `${r.method} ${r.path}`)).toEqual(expect.arrayContaining(['GET /healthz', 'GET /login/']));
    const stored = JSON.parse(JSON.parse(bridge.of('write_snapshot').at(-1).data)[SESSION_KEY]);
    expect(stored).toMatchObject({ token_type: 'Bearer', expires_in: 3600, obtained_at: expect.any(Number) });
  });

  it('checks the verifier: S256 when no method is named, plain when it is', async () => {
    const s = await service();
    const post = (body) => fetch(`${s.url}/v1/auth/token`, { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(body) });
    const code = async (challenge, method) => {
      const query = new URLSearchParams({ client_id: 'tarvio', redirect_uri: 'tarvio://auth/callback', code_challenge: challenge });
      if (method) query.set('code_challenge_method', method);
      return new URL(await browserSignIn(`${s.url}/login/?${query}`)).searchParams.get('code');
    };
    const verifier = 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk';
    const s256 = await code(await challengeFor(verifier));
    expect((await post({ code: s256, code_verifier: 'wrong', client_id: 'tarvio' })).status).toBe(400);
    const again = await code(await challengeFor(verifier));
    expect((await post({ code: again, code_verifier: verifier, client_id: 'tarvio' })).status).toBe(200);
    expect((await post({ code: again, code_verifier: verifier, client_id: 'tarvio' })).status).toBe(400);
    const plain = await code(verifier, 'plain');
    expect((await post({ code: plain, code_verifier: verifier, client_id: 'tarvio' })).status).toBe(200);
    expect((await fetch(`${s.url}/login/?client_id=tarvio&redirect_uri=x&code_challenge=c&code_challenge_method=S512`)).status).toBe(400);
  });

  it('refresh rotates the token, logout revokes it, and faults show as the client expects', async () => {
    const s = await service();
    const waits = [];
    const client = signedInClient(s, waits);
    const first = await signIn(client);
    const second = await client.refreshIfDue({ force: true });
    expect(second.refresh_token).not.toBe(first.refresh_token);

    s.setFaults({ dropConnections: 2 });
    expect((await client.refreshIfDue({ force: true })).refresh_token).not.toBe(second.refresh_token);
    expect(waits).toEqual([700, 1400]);

    s.setFaults({ dropConnections: 3 });
    await expect(client.refreshIfDue({ force: true })).rejects.toBeInstanceOf(TypeError);
    expect(client.hasSession()).toBe(true);

    s.setFaults({ fail500: true });
    const before = s.requests.length;
    await expect(client.refreshIfDue({ force: true })).rejects.toMatchObject({ name: 'AccountError', status: 500, message: 'the account service failed' });
    expect(s.requests.length - before).toBe(1);

    s.setFaults({ fail500: false, refresh401: true });
    expect(await client.refreshIfDue({ force: true })).toBeNull();
    expect(client.hasSession()).toBe(false);

    s.setFaults({ refresh401: false, slowMs: 50 });
    const other = signedInClient(s);
    await signIn(other);
    await other.logout();
    const revoked = await fetch(`${s.url}/v1/auth/refresh`, { method: 'POST', body: JSON.stringify({ refresh_token: 'anything' }) });
    expect(revoked.status).toBe(401);
    expect(await revoked.json()).toEqual({ error: 'unauthorized', message: 'refresh token expired or revoked' });
  });

  it('answers with CORS headers, pre-flight included, and takes its faults over HTTP', async () => {
    const s = await service();
    const origin = 'tarvio-app://localhost';
    const health = await fetch(`${s.url}/healthz`, { headers: { Origin: origin } });
    expect([health.status, health.headers.get('access-control-allow-origin')]).toEqual([200, origin]);
    const preflight = await fetch(`${s.url}/v1/auth/token`, { method: 'OPTIONS', headers: { Origin: origin } });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get('access-control-allow-methods')).toContain('POST');
    await fetch(`${s.url}/__test/faults`, { method: 'POST', body: JSON.stringify({ refresh401: true }) });
    expect(s.faults.refresh401).toBe(true);
    const state = await (await fetch(`${s.url}/__test/state`)).json();
    expect(state.requests.map((r) => r.path)).toEqual(['/healthz']);
  });

  it('runs as a program on the port it is given', async () => {
    const child = spawn(process.execPath, [SERVICE, '--port', '0', '--email', 'cli@example.org'], { stdio: ['ignore', 'pipe', 'inherit'] });
    running.push(async () => {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await once(child, 'exit');
      }
    });
    const [line] = await once(child.stdout, 'data');
    const url = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(String(line))[1];
    expect((await fetch(`${url}/healthz`)).status).toBe(200);
    child.kill('SIGTERM');
    const [code] = await once(child, 'exit');
    expect(code).toBe(0);
  });
});
