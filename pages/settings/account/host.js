// What the account glue needs of the back end (AccountHost): the browser, the
// deep-link events and start-up links, and the snapshot store. Every step is
// logged through debug_log as "account: …"; links are logged redacted.
import { redactCallbackUrl } from './callback-url.js';

export const CALLBACK_EVENT = 'account://callback';
export const LOGIN_REQUEST_EVENT = 'account://login-request';

const errorText = (error) => (error instanceof Error ? error.message : String(error));

// invoke(cmd, args) and listen(event, handler) are the page bridge's.
export function createAccountHost({ invoke, listen, console: out = globalThis.console }) {
  const log = (text) => {
    Promise.resolve().then(() => invoke('debug_log', { msg: `account: ${text}` })).catch(() => {});
  };

  return {
    log,
    async openExternal(url) {
      log(`login authorize ${redactCallbackUrl(url)}`);
      try {
        await invoke('shell_open_external', { url });
      } catch (error) {
        log(`login browser open failed: ${errorText(error)}`);
        throw error;
      }
      log('login browser opened');
    },
    async onOpenUrl(handler) {
      try {
        const stop = await listen(CALLBACK_EVENT, (event) => {
          const url = String(event?.payload ?? '');
          log(`deeplink recv ${redactCallbackUrl(url)}`);
          handler(url);
        });
        log('deeplink runtime listener ready');
        return stop;
      } catch (error) {
        log(`deeplink listener subscribe failed: ${errorText(error)}`);
        out.error(`${CALLBACK_EVENT} listen failed`, error);
        return () => {};
      }
    },
    async getStartupUrls() {
      let urls;
      try {
        urls = await invoke('plugin:deep-link|get_current');
      } catch (error) {
        log(`deeplink startup getCurrent failed: ${errorText(error)}`);
        throw error;
      }
      const list = Array.isArray(urls) ? urls.filter((url) => typeof url === 'string') : [];
      log(`deeplink startup getCurrent -> ${list.length} urls`);
      return list;
    },
    async readSnapshot() {
      try {
        const text = await invoke('read_snapshot');
        return typeof text === 'string' ? text : null;
      } catch (error) {
        log(`snapshot read skipped: ${errorText(error)}`);
        return null;
      }
    },
    // True when the back end kept it, else the back end's error text (which
    // names a keyring refusal); a failure is logged, never thrown.
    async writeSnapshot(data) {
      try {
        await invoke('write_snapshot', { data });
        return true;
      } catch (error) {
        log(`snapshot write failed: ${errorText(error)}`);
        return errorText(error) || false;
      }
    },
    // Release builds take the account service's URL from the build setting
    // alone: an override here could send refresh tokens elsewhere.
    envUrl: () => undefined,
  };
}
