// The built print relay in Chromium: injected pictures load and print once each.
import { deflateSync } from 'node:zlib';
import { afterEach, describe, expect, it } from 'vitest';
import { callPageFunction, openRig } from '../rig/index.js';

// A solid-colour PNG of the given size as a data URL.
function pngDataUrl(width, height, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'ascii');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
  return `data:image/png;base64,${png.toString('base64')}`;
}

const cleanups = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()();
});

async function openPrint(viewport = { width: 800, height: 600 }) {
  const rig = await openRig({ label: 'print', viewport });
  cleanups.push(rig.close);
  await rig.open('/print.html');
  await rig.page.evaluate(() => {
    window.printed = [];
    window.print = () => window.printed.push(document.getElementById('shot').naturalWidth);
  });
  return rig;
}

describe('print relay in Chromium', () => {
  it('prints each injected picture once it has loaded, reusing the page', async () => {
    const { page, browser } = await openPrint();
    await callPageFunction(page, 'injectAndPrint', pngDataUrl(40, 20, [200, 0, 0]));
    await page.waitForFunction(() => window.printed.length === 1);
    await callPageFunction(page, 'injectAndPrint', pngDataUrl(60, 30, [0, 0, 200]));
    await page.waitForFunction(() => window.printed.length === 2);
    await page.waitForTimeout(100);
    expect(await page.evaluate(() => window.printed)).toEqual([40, 60]);
    expect(browser.consoleMessages.filter((m) => /Content Security Policy|pageerror/.test(m.text + m.type))).toEqual([]);
  });

  it('a call while a picture still loads prints only the later picture', async () => {
    const { page } = await openPrint();
    const first = pngDataUrl(30, 30, [0, 200, 0]);
    const second = pngDataUrl(50, 10, [0, 0, 0]);
    await page.evaluate(([a, b]) => { window.injectAndPrint(a); window.injectAndPrint(b); }, [first, second]);
    await page.waitForFunction(() => window.printed.length >= 1);
    await page.waitForTimeout(150);
    expect(await page.evaluate(() => window.printed)).toEqual([50]);
  });

  it('scales a picture wider than the page down to its width, keeping proportions', async () => {
    const { page } = await openPrint({ width: 400, height: 300 });
    await callPageFunction(page, 'injectAndPrint', pngDataUrl(800, 200, [10, 10, 10]));
    await page.waitForFunction(() => window.printed.length === 1);
    const box = await page.evaluate(() => document.getElementById('shot').getBoundingClientRect().toJSON());
    expect([box.width, box.height]).toEqual([400, 100]);
  });

  it('a data URL that is not an image never prints', async () => {
    const { page } = await openPrint();
    await callPageFunction(page, 'injectAndPrint', 'data:text/plain;base64,aGVsbG8=');
    await page.waitForTimeout(200);
    expect(await page.evaluate(() => window.printed)).toEqual([]);
  });
});
