// The browser test rig in one import: built pages behind a static server with
// the app's security policy, Chromium, and the fake bridge.
import { inject } from 'vitest';
import { startStaticServer } from './static-server.js';
import { newChromiumPage } from './chromium.js';
import { installFakeBridge } from './fake-bridge.js';

export * from './fake-bridge.js';
export { closeSharedChromium, launchChromium, newChromiumPage } from './chromium.js';
export { startStaticServer } from './static-server.js';

// Resolves to { server, browser, page, open(path), close() }: open() loads a
// page from the built output in a fresh document.
export async function openRig({ fixtures, label, viewport, install } = {}) {
  const server = await startStaticServer(inject('pagesDist'));
  const browser = await newChromiumPage({ viewport });
  if (install !== false) await installFakeBridge(browser.page, { fixtures, label });
  return {
    server,
    browser,
    page: browser.page,
    open: (path) => browser.page.goto(server.url + path, { waitUntil: 'load' }),
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}
