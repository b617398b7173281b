// Debian's Chromium driven by playwright-core (Playwright cannot download its
// own browsers here). Each launch gets a fresh profile folder.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
];

function ensureChromium() {
  if (!existsSync(CHROMIUM)) {
    throw new Error(`${CHROMIUM} is missing: install the Debian package "chromium" (scripts/setup)`);
  }
}

function watchConsole(page) {
  const consoleMessages = [];
  page.on('console', (m) => consoleMessages.push({ type: m.type(), text: m.text() }));
  page.on('pageerror', (e) => consoleMessages.push({ type: 'pageerror', text: String(e) }));
  return consoleMessages;
}

// One browser per test file (Playwright gives it a fresh temporary profile);
// each test takes a new context of its own, so nothing leaks between tests.
// The setup file closes it after the file.
let shared = null;

export function sharedChromium() {
  if (!shared) {
    ensureChromium();
    shared = chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  }
  return shared;
}

export async function closeSharedChromium() {
  if (!shared) return;
  const browser = await shared.catch(() => null);
  shared = null;
  if (browser) await browser.close();
}

// A new context and page in the shared browser: { context, page, consoleMessages, close }.
export async function newChromiumPage({ viewport = { width: 1024, height: 768 } } = {}) {
  const browser = await sharedChromium();
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  return { context, page, consoleMessages: watchConsole(page), close: () => context.close() };
}

// A browser of its own with a fresh profile folder: { context, page, consoleMessages, close }.
export async function launchChromium({ viewport = { width: 1024, height: 768 } } = {}) {
  ensureChromium();
  const profile = mkdtempSync(join(tmpdir(), 'tarvio-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const consoleMessages = watchConsole(page);
  return {
    context,
    page,
    consoleMessages,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
