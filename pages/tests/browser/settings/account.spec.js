// The preferences page in Chromium signing in against the loopback account
// service. The pages are built for the service's origin (as a test build of
// the application would be), served with the policy header the generator
// makes for that build, and the page's fetch meets the real server: CORS,
// text/plain bodies, dropped connections and retries included. The fake
// bridge keeps the snapshot the way the back end does.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startAccountService } from '../../../../tests/peers/account-service.mjs';
import { buildPagesWith } from '../../../tests/rig/build-pages.js';
import { fireEvent, installFakeBridge, newChromiumPage, startStaticServer, waitForInvoke } from '../../../tests/rig/index.js';
import { calls, fixturesFor, installBackEndSave } from './rig.js';

let service;
let build;
let server;
beforeAll(async () => {
  service = await startAccountService({ email: 'ana@example.org' });
  build = await buildPagesWith({ accountOrigin: service.url });
  server = await startStaticServer(build.dist, { policy: build.manifest.csp });
}, 120_000);
afterAll(async () => {
  await server?.close();
  build?.remove();
  await service?.close();
});

const cleanups = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()();
});

async function openPage({ snapshot = null } = {}) {
  const browser = await newChromiumPage({ viewport: { width: 880, height: 640 } });
  cleanups.push(browser.close);
  const { page } = browser;
  await installFakeBridge(page, {
    fixtures: fixturesFor(undefined, {
      read_snapshot: snapshot, write_snapshot: null, debug_log: null, 'plugin:deep-link|get_current': null,
    }),
    label: 'settings',
  });
  await page.goto(`${server.url}/settings/index.html`, { waitUntil: 'load' });
  await page.waitForSelector('#settings-form');
  await installBackEndSave(page);
  await page.click('[data-section="account"]');
  return page;
}

const lastSnapshot = async (page) => JSON.parse((await calls(page, 'write_snapshot')).at(-1).data);
const email = '#sec-account .qen-account-email';

describe('account section against the loopback account service', () => {
  it('both policies admit the account service and nothing else', async () => {
    const other = await startAccountService();
    cleanups.push(other.close);
    const page = await openPage();
    const header = server.responses.find((r) => r.path === '/settings/index.html').csp;
    expect(header).toContain(`connect-src 'self' ipc: http://ipc.localhost ${service.url};`);
    expect(await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content))
      .toContain(`connect-src 'self' ${service.url};`);
    const reach = (url) => page.evaluate((u) => fetch(u).then((r) => r.status, (e) => e.name), url);
    expect(await reach(`${service.url}/healthz`)).toBe(200);
    expect(await reach(`${other.url}/healthz`)).toBe('TypeError');
    expect(other.requests).toEqual([]);
  });

  it('signs in through the browser and the callback link, keeps the session across a start and signs out', { timeout: 60_000 }, async () => {
    const page = await openPage();
    const button = '#sec-account .qen-account-empty button';
    await page.waitForSelector(button);
    expect(await page.textContent(button)).toBe('Sign in');
    await page.click(button);
    const { args } = await waitForInvoke(page, 'shell_open_external');
    expect(args.url.startsWith(`${service.url}/login/?client_id=tarvio&redirect_uri=tarvio%3A%2F%2Fauth%2Fcallback&code_challenge=`)).toBe(true);
    expect(await page.$eval(button, (b) => [b.textContent, b.disabled])).toEqual(['Opening…', true]);

    // The user's browser: the service redirects to the callback link, which
    // the back end hands to the page as an event.
    const link = (await fetch(args.url, { redirect: 'manual' })).headers.get('location');
    const code = new URL(link).searchParams.get('code');
    await fireEvent(page, 'account://callback', link);
    await page.waitForSelector(email);
    expect(await page.textContent(email)).toBe('ana@example.org');
    expect(await page.textContent('#sec-account .qen-account-detail .qen-account-value')).toContain(String(new Date().getFullYear()));
    expect(service.requests.find((r) => r.path === '/v1/auth/token').contentType).toBe('text/plain;charset=UTF-8');
    const session = JSON.parse((await lastSnapshot(page))['account.session']);
    expect(Math.abs(session.obtained_at - Date.now() / 1000)).toBeLessThan(60);
    const logs = (await calls(page, 'debug_log')).map((a) => a.msg);
    expect(logs).toContain(`account: deeplink recv tarvio://auth/callback code:len=${code.length}`);
    expect(logs.join('\n')).not.toContain(code);

    // A later start with 200 s of the session left: refreshed at start-up
    // although the first two attempts lose their connection.
    const aged = JSON.stringify({ ...session, obtained_at: session.obtained_at - 3400 });
    service.setFaults({ dropConnections: 2 });
    const restarted = await openPage({ snapshot: JSON.stringify({ 'account.session': aged }) });
    await restarted.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.cmd === 'write_snapshot'));
    const refreshed = JSON.parse((await lastSnapshot(restarted))['account.session']);
    expect(refreshed.refresh_token).not.toBe(session.refresh_token);
    expect(service.requests.filter((r) => r.path === '/v1/auth/refresh')).toHaveLength(3);
    expect(await restarted.textContent(email)).toBe('ana@example.org');

    await restarted.click('#sec-account .qen-account-row:not(.qen-account-detail) button');
    await restarted.waitForSelector('#sec-account .qen-account-empty');
    expect(service.requests.at(-1)).toMatchObject({ path: '/v1/auth/logout', body: { refresh_token: refreshed.refresh_token } });
    expect(await lastSnapshot(restarted)).toEqual({});

    // That refresh token is gone: a start with the due session signs out.
    const gone = await openPage({ snapshot: JSON.stringify({ 'account.session': aged }) });
    await gone.waitForSelector('#sec-account .qen-account-empty');
    expect(await lastSnapshot(gone)).toEqual({});
  });
});
