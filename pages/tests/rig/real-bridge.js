// The application's own bridge script (assets/bridge/bridge.js, injected by
// the back end at document start) over a stand-in for the WebKit message
// channel it talks through. Every message the bridge posts is recorded in
// window.__postedMessages as { cmd, args }; each is answered with null.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const BRIDGE_SCRIPT = join(import.meta.dirname, '../../assets/bridge/bridge.js');

function messageChannelScript() {
  const posted = [];
  window.__postedMessages = posted;
  window.webkit = {
    messageHandlers: {
      tarvio: {
        postMessage(text) {
          posted.push(JSON.parse(text));
          return Promise.resolve(JSON.stringify({ ok: true, value: null }));
        },
      },
    },
  };
}

export async function installRealBridge(page) {
  await page.addInitScript(messageChannelScript);
  await page.addInitScript({ content: readFileSync(BRIDGE_SCRIPT, 'utf8') });
}

export function postedMessages(page) {
  return page.evaluate(() => window.__postedMessages.slice());
}
