// The recognition run under jsdom with a scripted snipApi: the progress
// listener's life (also when the back end admits it only after the answer),
// the status texts while models download, and the busy button.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { listenOcrProgress, ocrMethods } from '../../../overlay/ocr.js';
import { messagesFor } from '../../../overlay/strings.js';

const deferred = () => {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
};
const flush = () => new Promise((r) => setTimeout(r, 0));

// A snipApi whose listen and recognition answer when the test says so.
function scriptedApi() {
  const api = {
    handlers: [],
    unlistened: 0,
    listen: deferred(),
    answer: deferred(),
    onOcrModelProgress(handler) {
      api.handlers.push(handler);
      return api.listen.promise;
    },
    ocrText: () => api.answer.promise,
    fire: (payload) => api.handlers.forEach((h) => h(payload)),
    unlisten: () => { api.unlistened += 1; },
  };
  return api;
}

describe('listenOcrProgress', () => {
  it('drops a listener the back end admits only after recognition ended', async () => {
    const api = scriptedApi();
    const heard = [];
    const stop = listenOcrProgress(api, (p) => heard.push(p), () => heard.push('error'));
    stop();
    api.listen.resolve(api.unlisten);
    await flush();
    expect(api.unlistened).toBe(1);
    api.fire({ downloaded: 1 });
    expect(heard).toEqual([]);
    stop();
    expect(api.unlistened).toBe(1);
  });

  it('delivers progress while listening and unlistens once on stop', async () => {
    const api = scriptedApi();
    const heard = [];
    const stop = listenOcrProgress(api, (p) => heard.push(p), () => {});
    api.listen.resolve(api.unlisten);
    await flush();
    api.fire({ downloaded: 1 });
    stop();
    stop();
    api.fire({ downloaded: 2 });
    expect(heard).toEqual([{ downloaded: 1 }]);
    expect(api.unlistened).toBe(1);
  });

  it.each([
    ['refused', (api) => api.listen.reject('event.listen not allowed'), 'event.listen not allowed'],
    ['throwing', (api) => { api.onOcrModelProgress = () => { throw new Error('no bridge'); }; }, 'no bridge'],
  ])('reports a %s listen and goes on', async (_name, breakIt, message) => {
    const api = scriptedApi();
    breakIt(api);
    const errors = [];
    const stop = listenOcrProgress(api, () => {}, (e) => errors.push(e?.message ?? e));
    await flush();
    stop();
    expect(errors).toEqual([message]);
  });
});

describe('a recognition run', () => {
  let page;
  let api;

  beforeEach(() => {
    api = scriptedApi();
    const toolbarRoot = document.createElement('div');
    toolbarRoot.innerHTML = '<button data-action="ocr"></button>';
    document.body.appendChild(toolbarRoot);
    page = Object.assign(Object.create(ocrMethods), {
      api, doc: document, strings: messagesFor('en'), toolbar: { root: toolbarRoot },
      ocrBusy: false, ocrStatusToast: null, ocrExportFormat: 'csv', ocrResultDialog: null,
      events: [], toasts: [], dialogs: [],
      cropSelectionPng: () => 'data:image/png;base64,AAAA',
      debug(name, detail) { this.events.push([name, detail]); },
      showToast(message) { this.toasts.push(message); },
      showOcrResultDialog(text, lines) { this.dialogs.push([text, lines]); },
    });
  });

  afterEach(() => { document.body.replaceChildren(); });

  const status = () => document.querySelector('[data-ocr-status="busy"]')?.textContent ?? null;
  const button = () => document.querySelector('[data-action="ocr"]');
  const file = (index, downloaded) => ({ file: `m${index}.onnx`, downloaded, total: 4819576, index, count: 2 });

  it('shows download progress in MB, then reading once the last file is complete; cleans up at the end', async () => {
    const run = page.ocrText();
    expect(status()).toBe('Reading text…');
    expect(button().disabled).toBe(true);
    api.listen.resolve(api.unlisten);
    await flush();
    const seen = [];
    for (const p of [file(0, 0), file(0, 4819576), file(1, 1048576), file(1, 4819576)]) {
      api.fire(p);
      seen.push(status());
    }
    expect(seen).toEqual([
      'Downloading OCR engine 0.0 MB / 4.6 MB', 'Downloading OCR engine 4.6 MB / 4.6 MB',
      'Downloading OCR engine 1.0 MB / 4.6 MB', 'Reading text…',
    ]);
    expect(page.events.filter(([n]) => n === 'ocr-model-progress').map(([, d]) => d)[0]).toEqual(file(0, 0));
    await page.ocrText(); // a second press while busy does nothing
    expect(api.handlers).toHaveLength(1);

    api.answer.resolve({ found: true, text: 'a b\nc', lines: [{ text: 'a b', words: [{}, {}] }, { text: 'c', words: [{}] }], engine: 'ppocrv5' });
    await run;
    expect(page.dialogs).toHaveLength(1);
    expect(page.events.find(([n]) => n === 'ocr-result-shown')[1]).toEqual({ engine: 'ppocrv5', chars: 5, lines: 2, words: 3 });
    expect([status(), button().disabled, page.ocrBusy, api.unlistened]).toEqual([null, false, false, 1]);
    api.fire(file(1, 10));
    expect(status()).toBeNull();
  });

  it('a progress event after an early answer brings back no status toast', async () => {
    const run = page.ocrText();
    api.answer.resolve({ found: false, text: '', lines: [], engine: 'none' });
    await run;
    api.listen.resolve(api.unlisten);
    await flush();
    api.fire(file(0, 5));
    expect([status(), api.unlistened, page.toasts]).toEqual([null, 1, ['No text recognized']]);
  });

  it.each([
    [{ found: false, text: 'ocr-timeout', lines: [], engine: 'none' }, 'Recognition timed out — try again or select a smaller area',
      ['ocr-timeout', { chars: 11 }]],
    [{ found: false, text: 'ocr-timeoutish', lines: [] }, 'Recognition timed out — try again or select a smaller area',
      ['ocr-timeout', { chars: 14 }]],
    [{ found: false, text: 'nothing', lines: [] }, 'No text recognized', null],
    [null, 'No text recognized', null],
  ])('answer %j toasts %s', async (answer, toast, event) => {
    const run = page.ocrText();
    api.answer.resolve(answer);
    await run;
    expect(page.toasts).toEqual([toast]);
    expect(page.dialogs).toEqual([]);
    if (event) expect(page.events).toContainEqual(event);
  });

  it('a failed command reports ocr-error and toasts not found', async () => {
    const run = page.ocrText();
    api.answer.reject('worker gone');
    await run;
    expect(page.events).toContainEqual(['ocr-error', { message: 'worker gone' }]);
    expect([page.toasts, status(), button().disabled]).toEqual([['No text recognized'], null, false]);
  });
});
