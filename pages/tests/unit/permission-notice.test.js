import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { JSDOM } from 'jsdom';
import { afterEach, describe, expect, it } from 'vitest';
import { TABLES } from '../../assets/i18n/index.js';
import { startPermissionNotice } from '../../permission-notice/notice.js';

const html = readFileSync(join(import.meta.dirname, '../../permission-notice/index.html'), 'utf8')
  .replace(/<script[\s\S]*?<\/script>/g, '');
const windows = [];

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

// Opens the notice with an invoke whose answers the test settles by hand.
function openNotice(search = '', { bridge = true } = {}) {
  const dom = new JSDOM(html, { url: `http://127.0.0.1/permission-notice/index.html${search}`, pretendToBeVisual: true });
  windows.push(dom.window);
  const calls = [];
  const invoke = (cmd, args) => {
    const d = deferred();
    calls.push({ cmd, args, ...d });
    return d.promise;
  };
  const notice = startPermissionNotice({ win: dom.window, invoke: bridge ? invoke : null });
  const doc = dom.window.document;
  const [later, open] = notice.buttons;
  return { win: dom.window, doc, calls, notice, later, open };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => { while (windows.length) windows.pop().close(); });

describe('permission notice', () => {
  it.each([
    ['?lang=de', 'de'], ['?lang=zh-CN', 'zh-CN'], ['?lang=zh', 'zh-CN'], ['?lang=ja', 'ja'], ['?lang=es', 'es'],
    ['', 'en'], ['?lang=', 'en'], ['?lang=de-DE', 'en'],
  ])('%s shows the %s texts', (search, lang) => {
    const { doc, later, open } = openNotice(search);
    const texts = TABLES[lang].permission;
    expect(doc.title).toBe(texts.title);
    expect(doc.getElementById('perm-title').textContent).toBe(texts.title);
    expect(doc.getElementById('perm-body').textContent).toBe(texts.body);
    expect([later.textContent, later.getAttribute('aria-label'), later.className]).toEqual([texts.later, texts.later, '']);
    expect([open.textContent, open.getAttribute('aria-label'), open.className]).toEqual([texts.openSettings, texts.openSettings, 'primary']);
    expect(doc.documentElement.lang).toBe('en');
  });

  it('has a level-one heading, the card as drag region, and the buttons in order', () => {
    const { doc } = openNotice();
    const title = doc.getElementById('perm-title');
    expect(title.tagName).toBe('H1');
    expect(title.className).toBe('perm-title');
    expect(doc.body.hasAttribute('data-tarvio-drag-region')).toBe(true);
    expect([...doc.querySelectorAll('#perm-actions > button')].map((b) => [b.type, b.dataset.command])).toEqual([
      ['button', 'permission_notice_dismiss'], ['button', 'permission_notice_open_settings'],
    ]);
  });

  it('a second quick click sends nothing while the first command runs', async () => {
    const { calls, later, open } = openNotice('?lang=en');
    later.click();
    open.click();
    later.click();
    await flush();
    expect(calls.map((c) => [c.cmd, c.args])).toEqual([['permission_notice_dismiss', {}]]);
    expect([later.disabled, open.disabled]).toEqual([true, true]);
  });

  it('a failed command enables both buttons again; a successful one keeps them disabled', async () => {
    const { calls, later, open, notice } = openNotice();
    open.click();
    await flush();
    calls[0].reject('open failed');
    await flush();
    expect([later.disabled, open.disabled, notice.isBusy()]).toEqual([false, false, false]);
    later.click();
    await flush();
    expect(calls.map((c) => c.cmd)).toEqual(['permission_notice_open_settings', 'permission_notice_dismiss']);
    calls[1].resolve(null);
    await flush();
    expect([later.disabled, open.disabled, notice.isBusy()]).toEqual([true, true, true]);
  });

  it('is usable again when the hidden window is shown once more', async () => {
    const { win, doc, calls, later, open } = openNotice();
    later.click();
    await flush();
    calls[0].resolve(null);
    await flush();
    let state = 'hidden';
    Object.defineProperty(doc, 'visibilityState', { get: () => state, configurable: true });
    doc.dispatchEvent(new win.Event('visibilitychange'));
    expect(later.disabled).toBe(true);
    state = 'visible';
    doc.dispatchEvent(new win.Event('visibilitychange'));
    expect([later.disabled, open.disabled]).toEqual([false, false]);
  });

  it('without the bridge a click fails like a command and leaves the buttons usable', async () => {
    const { later, open } = openNotice('', { bridge: false });
    open.click();
    await flush();
    expect([later.disabled, open.disabled]).toEqual([false, false]);
  });
});
