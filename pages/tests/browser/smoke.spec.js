// A built page in Chromium behind the app's security policy, talking to the
// fake bridge.
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, inject, it } from 'vitest';
import {
  callPageFunction, fireEvent, installFakeBridge, invokes, launchChromium, openRig, startStaticServer, waitForInvoke,
} from '../rig/index.js';

const cleanups = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()();
});

async function rig(options) {
  const r = await openRig(options);
  cleanups.push(r.close);
  return r;
}

describe('built pages in Chromium', () => {
  it('the smoke page invokes the back end and shows its answer', async () => {
    const { page, open, browser, server } = await rig({ fixtures: { update_version: '0.14.1' } });
    await open('/smoke.html');
    const call = await waitForInvoke(page, 'update_version');
    expect(call.args).toEqual({});
    await page.waitForFunction(() => document.getElementById('version').textContent === '0.14.1');
    expect(await invokes(page)).toHaveLength(1);
    expect(await page.textContent('#banner')).toBe('TRANSPARENT SMOKE OK');
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgba(255, 0, 0, 0.5)');
    const served = server.responses.find((r) => r.path === '/smoke.html');
    const nonce = await page.evaluate(() => document.querySelector('style').nonce);
    expect(nonce).toMatch(/^[0-9]+$/);
    expect(served.csp).toContain(`'nonce-${nonce}'`);
    expect(browser.consoleMessages.filter((m) => /Content Security Policy|pageerror/.test(m.text + m.type))).toEqual([]);
  });

  it('a missing fixture rejects with the not-found text', async () => {
    const { page, open } = await rig({ fixtures: {} });
    await open('/smoke.html');
    await page.waitForFunction(() => document.getElementById('version').textContent.startsWith('error'));
    expect(await page.textContent('#version')).toBe('error: Command update_version not found');
  });

  it('events reach listeners and page functions run only when defined', async () => {
    const { page, open } = await rig({ fixtures: { update_version: '1' } });
    await open('/smoke.html');
    await page.evaluate(() => {
      window.got = [];
      return window.__TARVIO_IPC__.listen('ocr-model-progress', (m) => window.got.push(m));
    });
    await fireEvent(page, 'ocr-model-progress', { index: 0, count: 2 });
    await fireEvent(page, 'account://callback', 'tarvio://auth');
    expect(await page.evaluate(() => window.got)).toEqual([
      { event: 'ocr-model-progress', id: 1, payload: { index: 0, count: 2 } },
    ]);
    expect(await page.evaluate(() => window.__fakeBridge.listens)).toEqual([
      { event: 'ocr-model-progress', options: null, window: 'settings' },
    ]);
    await callPageFunction(page, 'injectAndPrint', 'data:image/png;base64,AAAA');
    await page.evaluate(() => { window.injectAndPrint = (u) => { window.printed = u; }; });
    await callPageFunction(page, 'injectAndPrint', 'data:image/png;base64,AAAA');
    expect(await page.evaluate(() => window.printed)).toBe('data:image/png;base64,AAAA');
  });

  it('listening is refused where the back end refuses it', async () => {
    const { page, open } = await rig({ fixtures: { update_version: '1' }, label: 'pin-host' });
    await open('/smoke.html');
    const refused = await page.evaluate(() => window.__TARVIO_IPC__.listen('ocr-model-progress', () => {}).then(() => 'admitted', (e) => e));
    expect(refused).toBe('event.listen not allowed on window `pin-host`');
    expect(await page.evaluate(() => window.__fakeBridge.listens)).toEqual([]);
  });

  it('the policy runs hashed inline scripts and blocks an altered one', async () => {
    const { page, open } = await rig();
    await open('/print.html');
    expect(await page.evaluate(() => typeof window.injectAndPrint)).toBe('function');

    const original = inject('pagesDist');
    const altered = mkdtempSync(join(tmpdir(), 'tarvio-altered-'));
    cleanups.push(async () => rmSync(altered, { recursive: true, force: true }));
    cpSync(original, altered, { recursive: true });
    const file = join(altered, 'print.html');
    writeFileSync(file, readFileSync(file, 'utf8').replace('window.injectAndPrint = function', 'window.injectAndPrint = window.tampered = function'));
    const server = await startStaticServer(altered, { hashesFrom: original });
    cleanups.push(server.close);
    const browser = await launchChromium();
    cleanups.push(browser.close);
    await installFakeBridge(browser.page);
    await browser.page.goto(`${server.url}/print.html`);
    expect(await browser.page.evaluate(() => typeof window.injectAndPrint)).toBe('undefined');
    expect(browser.consoleMessages.some((m) => /Content Security Policy/.test(m.text))).toBe(true);
  });

  it('a path outside the table answers 500 with the not-found text', async () => {
    const { page, server } = await rig();
    const response = await page.goto(`${server.url}/icons/missing.png`);
    expect(response.status()).toBe(500);
    expect(response.headers()['access-control-allow-origin']).toBe('*');
    expect(await response.text()).toBe('asset not found: /icons/missing.png');
  });
});
