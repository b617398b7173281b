// Pixel checks of the annotation renderer and the device frames in Debian's
// Chromium. Run from pages/: node --test tests/annotation/
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { serveFolder } from './static-server.mjs';

const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'];
const PAGES = resolve(import.meta.dirname, '../..');

let server;
let context;
let profile;

before(async () => {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: install the Debian package "chromium" (scripts/setup)`);
  server = await serveFolder(PAGES);
  profile = mkdtempSync(join(tmpdir(), 'tarvio-annot-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM, headless: true, args: ARGS,
  });
});

after(async () => {
  await context?.close();
  await server?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

async function results(query) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  try {
    await page.goto(`${server.url}/tests/annotation/pixel.html${query}`);
    await page.waitForFunction(() => Array.isArray(window.__pixelResults), null, { timeout: 20000 });
    const list = await page.evaluate(() => window.__pixelResults);
    return { list, errors };
  } finally {
    await page.close();
  }
}

for (const [label, query, expected] of [['with canvas filters', '', 12], ['without a filter attribute', '?nofilter', 12]]) {
  describe(`pixel page ${label}`, () => {
    let outcome;
    before(async () => { outcome = await results(query); });

    it('loads without page errors and runs every check', () => {
      assert.deepEqual(outcome.errors, []);
      assert.equal(outcome.list.length, expected);
    });

    for (const name of [
      'mosaic: every block', 'mosaic: a block that is one colour', 'mosaic: a 10 × 10 region',
      'blur: changes the region', 'blur: the script fallback changes', 'blur: a canvas outside the document', 'blur: the context in use',
      'blur: the script fallback stays close', 'arrow:', 'output: effects run before shapes', 'framing: 100 × 50', 'framing: 2560 × 1440',
    ]) {
      it(name, () => {
        const found = outcome.list.find((r) => r.name.startsWith(name));
        assert.ok(found, `no check named ${name}`);
        assert.deepEqual(found.problems, [], found.name);
      });
    }
  });
}
