// SPDX-License-Identifier: MIT
// node scroll_truth.mjs <page.html> <out.png> [hash]
// The page rendered whole, at its full height, by Debian's Chromium without a
// window (the same engine as the window under test, scale 1). The view is
// made as tall as the page, so what is fixed to the view's top shows once at
// the page's top and what is fixed to its bottom once at the page's bottom,
// and every picture that loads as it comes into view has loaded. A hash
// given is the page's own switch (the backdrop page's plain background).
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [page, out, hash] = process.argv.slice(2);
const chromiumPath = '/usr/bin/chromium';
if (!existsSync(chromiumPath)) throw new Error('/usr/bin/chromium is missing: install the Debian package "chromium"');
const require = createRequire(join(resolve(import.meta.dirname, '../../pages'), 'package.json'));
const { chromium } = require('playwright-core');
const profile = mkdtempSync(join(tmpdir(), 'scroll-truth-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumPath,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  viewport: { width: 800, height: 800 },
  deviceScaleFactor: 1,
});
try {
  const tab = context.pages()[0] ?? (await context.newPage());
  await tab.goto(pathToFileURL(resolve(page)).href + (hash ? `#${hash}` : ''));
  const height = await tab.evaluate(() => document.documentElement.scrollHeight);
  await tab.setViewportSize({ width: 800, height });
  // A page that changes after it loaded (pictures that load as they come
  // into view) is taken once it says it has settled.
  await tab.evaluate(() => window.scrollPageSettled ?? null);
  // A view this tall is sometimes refused on a busy machine ("Unable to
  // capture screenshot"); it is the same page again a moment later.
  for (let attempt = 1; ; attempt++) {
    try {
      await tab.screenshot({ path: out });
      break;
    } catch (error) {
      if (attempt === 3) throw error;
      console.error(`scroll_truth: screenshot refused (${error.message.split('\n')[0]}); trying again`);
      await new Promise((done) => setTimeout(done, 1000));
    }
  }
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
