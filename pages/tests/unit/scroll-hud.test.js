import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { JSDOM } from 'jsdom';
import { afterEach, describe, expect, it } from 'vitest';
import { messagesFor } from '../../assets/i18n/index.js';
import { hudView } from '../../scroll-hud/view.js';
import { startScrollHud } from '../../scroll-hud/hud.js';
import { createScrollApi } from '../../scroll-hud/bridge.js';

const en = messagesFor('en').scroll;
const PICTURE = 'data:image/png;base64,AAAA';

const status = (over = {}) => ({
  phase: 'capturing', frames: 0, width: 800, height: 0, ready: false, lastStep: null, reason: null, error: null, ...over,
});
const progress = (dy, frames, height) => ({ kind: 'progress', dy, frames, height });

describe('HUD render table', () => {
  const cancel = [{ id: 'cancel', action: 'cancel', label: 'Cancel', title: 'Cancel', primary: false }];
  const copySave = [
    { id: 'copy', action: 'copy', label: 'Copy', title: en.copyTitle, primary: true },
    { id: 'save', action: 'save-dialog', label: 'Save…', title: 'Save…', primary: false },
  ];
  const close = [{ id: 'close', action: 'cancel', label: 'Close', title: 'Close', primary: false }];
  const none = { text: '', className: '' };

  it.each([
    ['capturing before the first frame', status(), PICTURE, {
      title: en.capturing, main: 'Preparing…', hint: en.hint, feedback: none,
      preview: { kind: 'placeholder', text: 'Preparing…' }, buttons: cancel,
    }],
    ['the prewarmed HUD reads idle', status({ phase: 'idle', width: 0 }), null, {
      title: en.capturing, main: 'Preparing…', hint: en.hint, feedback: none,
      preview: { kind: 'placeholder', text: 'Preparing…' }, buttons: cancel,
    }],
    ['capturing with progress', status({ ready: true, frames: 12, height: 3400, lastStep: progress(40, 12, 3400) }), PICTURE, {
      title: en.capturing, main: '12 frames · 3400 px tall', hint: en.hint,
      feedback: { text: '+40 px added · 12 frames · 3400 px tall', className: 'ok' },
      preview: { kind: 'picture', url: PICTURE }, buttons: cancel,
    }],
    ['a step without progress clears the feedback',
      status({ ready: true, frames: 12, height: 3400, lastStep: { kind: 'no_progress', dy: 0, frames: 12, height: 3400 } }), PICTURE,
      { feedback: none }],
    ['a failed grab warns', status({ ready: true, frames: 2, height: 900, lastStep: { kind: 'source_failed', dy: 0, frames: 2, height: 900 } }), null,
      { feedback: { text: en.sourceFailed, className: 'warn' }, preview: { kind: 'none' } }],
    ['a frame that matches nothing warns and tells the way on',
      status({ ready: true, lastStep: { kind: 'scroll_failed', dy: 0, frames: 1, height: 1 } }), null,
      { feedback: { text: en.noMatch, className: 'warn' } }],
    ['done', status({ phase: 'done', frames: 23, width: 320, height: 1600, reason: 'bottom' }), PICTURE, {
      title: en.done, main: '320 × 1600 px', hint: '', feedback: none, preview: { kind: 'picture', url: PICTURE }, buttons: copySave,
    }],
    ['done after a stop while nothing matched: what was kept, and that the page went on',
      status({ phase: 'done', frames: 4, width: 780, height: 1251, reason: 'scroll-failed' }), PICTURE, {
        title: en.doneLost, main: '780 × 1251 px kept, up to where the capture lost the page', hint: '', feedback: none,
        preview: { kind: 'picture', url: PICTURE }, buttons: copySave,
      }],
    ['done without a preview', status({ phase: 'done', width: 320, height: 1600, lastStep: progress(40, 3, 900) }), null,
      { preview: { kind: 'none' }, feedback: none }],
    ['cancelled', status({ phase: 'cancelled', ready: true, lastStep: progress(40, 3, 900) }), PICTURE, {
      title: en.cancelled, main: '', hint: '', feedback: none, preview: { kind: 'none' }, buttons: close,
    }],
    ['error with a known reason', status({ phase: 'error', reason: 'max-length', error: 'encode-failed' }), PICTURE, {
      title: en.failed, main: 'height limit reached', hint: '', feedback: none, preview: { kind: 'picture', url: PICTURE }, buttons: close,
    }],
    ['error with a code only', status({ phase: 'error', error: 'encode-failed' }), null, { main: 'encode-failed' }],
    ['error with an unknown reason and a code', status({ phase: 'error', reason: 'invalid-frame', error: 'invalid-frame' }), null,
      { main: 'invalid-frame' }],
    ['error with an unknown reason only', status({ phase: 'error', reason: 'invalid-frame' }), null, { main: 'invalid-frame' }],
    ['error with neither', status({ phase: 'error' }), null, { main: '' }],
    ['a phase outside the table', status({ phase: 'paused' }), PICTURE, {
      title: null, main: null, hint: null, feedback: null, preview: null, buttons: [],
    }],
  ])('%s', (_name, s, thumbnail, expected) => {
    expect(hudView(s, thumbnail, en)).toMatchObject(expected);
  });

  it('uses the texts of the given language', () => {
    const de = messagesFor('de').scroll;
    const view = hudView(status({ phase: 'done', width: 5, height: 7 }), null, de);
    expect([view.title, view.main, view.buttons.map((b) => b.label)]).toEqual([de.done, de.size(5, 7), [de.copy, de.save]]);
  });
});

const html = readFileSync(join(import.meta.dirname, '../../scroll-hud/index.html'), 'utf8')
  .replace(/<script[\s\S]*?<\/script>/g, '');
const windows = [];
afterEach(() => { while (windows.length) windows.pop().close(); });

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

const flush = async () => { for (let i = 0; i < 5; i += 1) await new Promise((r) => setTimeout(r, 0)); };

// The HUD on a bridge whose answers the test sets: `answers.status` and
// `answers.thumbnail` are values or functions; finish answers wait for the
// test unless `answers.finish` is set. Polls run only when the test calls them.
function openHud(search = '?lang=en', { initial = status() } = {}) {
  const dom = new JSDOM(html, { url: `http://127.0.0.1/scroll-hud/index.html${search}`, pretendToBeVisual: true });
  windows.push(dom.window);
  const calls = [];
  const answers = { status: initial, thumbnail: null, finish: undefined };
  const answer = (value) => (typeof value === 'function' ? value() : Promise.resolve(value));
  const bridge = {
    invoke: (cmd, args) => {
      const call = { cmd, args };
      calls.push(call);
      if (cmd === 'snip_scroll_status') return answer(answers.status);
      if (cmd === 'snip_scroll_thumbnail') return answer(answers.thumbnail);
      if (cmd === 'snip_scroll_finish') {
        if (answers.finish !== undefined) return answer(answers.finish);
        call.reply = deferred();
        return call.reply.promise;
      }
      return Promise.resolve(null);
    },
  };
  const hud = startScrollHud({ win: dom.window, api: createScrollApi(bridge), pollMs: 1e9 });
  const doc = dom.window.document;
  const $ = (id) => doc.getElementById(id);
  const buttons = () => [...doc.querySelectorAll('#hud-actions button')];
  const escape = () => doc.dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  const sent = (cmd) => calls.filter((c) => c.cmd === cmd);
  const finishes = () => sent('snip_scroll_finish').map((c) => c.args.action);
  const show = async (s, thumbnail = null) => {
    answers.status = s;
    answers.thumbnail = thumbnail;
    await hud.poll();
    await flush();
  };
  return { hud, doc, $, calls, answers, buttons, escape, sent, finishes, show };
}

describe('HUD page', () => {
  it('fills the document from a status and takes the language from the query', async () => {
    const de = messagesFor('de').scroll;
    const { $, doc, buttons, show } = openHud('?lang=de');
    await show(status({ ready: true, frames: 12, height: 3400, lastStep: progress(40, 12, 3400) }), PICTURE);
    expect($('hud-title').textContent).toBe(de.capturing);
    expect($('hud-main').textContent).toBe(de.progress(12, 3400));
    expect($('hud-feedback').className).toBe('hud-feedback ok');
    expect($('hud-thumb').querySelector('img').getAttribute('src')).toBe(PICTURE);
    expect($('hud-hint').textContent).toBe(de.hint);
    expect(buttons().map((b) => [b.textContent, b.title, b.getAttribute('aria-label'), b.className])).toEqual([
      [de.cancel, de.cancel, de.cancel, ''],
    ]);
    expect([$('hud-root').getAttribute('role'), $('hud-root').getAttribute('aria-live')]).toEqual(['status', 'polite']);
    expect([doc.title, doc.documentElement.lang]).toEqual(['Tarvio Scrolling Capture', 'en']);

    await show(status({ ready: true, frames: 13, height: 3400, lastStep: { kind: 'no_progress', dy: 0, frames: 13, height: 3400 } }), PICTURE);
    expect([$('hud-feedback').textContent, $('hud-feedback').className]).toEqual(['', 'hud-feedback']);
  });

  it('shows the placeholder before the first frame and nothing when the preview fails', async () => {
    const { $, answers, show } = openHud();
    answers.thumbnail = () => Promise.reject('no thumbnail');
    answers.status = status();
    await show(status(), () => Promise.reject('no thumbnail'));
    expect($('hud-thumb').textContent).toBe('Preparing…');
    expect($('hud-main').textContent).toBe('Preparing…');
    await show(status({ ready: true, frames: 1, height: 320 }), () => Promise.reject('no thumbnail'));
    expect($('hud-thumb').childNodes.length).toBe(0);
  });

  it('redraws and fetches the preview only when the shown status changes', async () => {
    const { hud, sent, answers, show } = openHud();
    const previews = () => sent('snip_scroll_thumbnail').length;
    const capturing = status({ ready: true, frames: 4, height: 1210, lastStep: progress(130, 4, 1210) });
    await show(capturing, PICTURE);
    const afterFirst = previews();
    await hud.poll();
    // Neither the width nor the step's dy is part of what decides a redraw.
    answers.status = { ...capturing, width: 801, lastStep: progress(131, 4, 1210) };
    await hud.poll();
    await flush();
    expect(previews()).toBe(afterFirst);
    await show(status({ phase: 'cancelled' }));
    expect(previews()).toBe(afterFirst);  // no picture in this phase
    await show(status({ phase: 'done', width: 800, height: 1210 }));
    expect(previews()).toBe(afterFirst + 1);
  });

  it('locks on the first click: buttons disabled, one action sent, Escape ignored', async () => {
    const { buttons, escape, finishes, hud, show } = openHud();
    await show(status({ phase: 'done', width: 320, height: 1600 }), PICTURE);
    const [copy, save] = buttons();
    copy.click();
    save.click();
    copy.click();
    escape();
    await flush();
    expect(finishes()).toEqual(['copy']);
    expect(buttons().map((b) => b.disabled)).toEqual([true, true]);
    expect(hud.isLocked()).toBe(true);
    // A later render builds enabled buttons that stay inert.
    await show(status({ phase: 'capturing', ready: true, frames: 1, height: 1 }));
    expect(buttons()[0].disabled).toBe(false);
    buttons()[0].click();
    await flush();
    expect(finishes()).toEqual(['copy']);
  });

  it.each([
    ['nothing saved', { saved: false }, false],
    ['not handled', { handled: false, saved: false }, false],
    ['handled without a saved flag', { handled: false }, false],
    ['a file written', { handled: true, saved: true }, true],
    ['an answer that is no object', null, true],
  ])('Save answered with %s: locked %s', async (_name, reply, staysLocked) => {
    const { buttons, calls, escape, finishes, hud, show } = openHud();
    await show(status({ phase: 'done', width: 320, height: 1600 }), PICTURE);
    buttons()[1].click();
    await flush();
    calls.find((c) => c.cmd === 'snip_scroll_finish').reply.resolve(reply);
    await flush();
    expect(hud.isLocked()).toBe(staysLocked);
    expect(buttons().map((b) => b.disabled)).toEqual([staysLocked, staysLocked]);
    escape();
    await flush();
    expect(finishes()).toEqual(staysLocked ? ['save-dialog'] : ['save-dialog', 'copy']);
  });

  it('a Save whose write failed says why and unlocks for another try', async () => {
    const { $, buttons, calls, hud, show } = openHud();
    await show(status({ phase: 'done', width: 320, height: 1600 }), PICTURE);
    buttons()[1].click();
    await flush();
    const message = 'Could not save /full/long.png: the disk is full';
    calls.find((c) => c.cmd === 'snip_scroll_finish').reply
      .resolve({ handled: false, saved: false, error: 'save-failed', message });
    await flush();
    expect(hud.isLocked()).toBe(false);
    expect($('hud-feedback').textContent).toBe(message);
    expect($('hud-feedback').className).toBe('hud-feedback warn');
  });

  it('a Copy that did nothing (the image could not be encoded) unlocks for another try', async () => {
    const { buttons, calls, finishes, hud, show } = openHud();
    await show(status({ phase: 'done', width: 320, height: 1600, error: 'encode-failed' }), PICTURE);
    buttons()[0].click();
    await flush();
    calls.find((c) => c.cmd === 'snip_scroll_finish').reply.resolve({ handled: false });
    await flush();
    expect(hud.isLocked()).toBe(false);
    buttons()[0].click();
    await flush();
    expect(finishes()).toEqual(['copy', 'copy']);
  });

  it('a failed Save stays locked, as every failed action does', async () => {
    const { buttons, answers, hud, show } = openHud();
    answers.finish = () => Promise.reject('dialog failed');
    await show(status({ phase: 'done', width: 1, height: 1 }));
    buttons()[1].click();
    await flush();
    expect(hud.isLocked()).toBe(true);
  });

  it('Escape stops a capture without locking, then copies the result', async () => {
    const { buttons, escape, finishes, hud } = openHud('', { initial: () => new Promise(() => {}) });
    escape();  // before the first status: nothing is known, so it cancels
    await flush();
    expect(finishes()).toEqual(['cancel']);

    const other = openHud();
    await other.show(status({ ready: true, frames: 3, height: 900 }));
    other.escape();
    other.escape();
    await flush();
    expect(other.finishes()).toEqual(['stop', 'stop']);
    expect(other.hud.isLocked()).toBe(false);
    await other.show(status({ phase: 'done', width: 320, height: 900, reason: 'bottom' }), PICTURE);
    expect(other.buttons().map((b) => [b.dataset.action, b.disabled])).toEqual([['copy', false], ['save-dialog', false]]);
    other.escape();
    await flush();
    expect(other.finishes()).toEqual(['stop', 'stop', 'copy']);
    expect(other.hud.isLocked()).toBe(true);
    expect([hud.isLocked(), buttons().length]).toEqual([true, 0]);  // nothing rendered yet
  });

  it.each(['cancelled', 'error'])('Escape or Close in the %s phase cancels and locks', async (phase) => {
    for (const dismiss of ['escape', 'click']) {
      const { buttons, escape, finishes, hud, show } = openHud();
      await show(status({ phase, reason: 'gap' }));
      if (dismiss === 'escape') escape();
      else buttons()[0].click();
      escape();
      buttons()[0].click();
      await flush();
      expect(finishes(), dismiss).toEqual(['cancel']);
      expect(hud.isLocked()).toBe(true);
    }
  });

  it('a failed status poll is reported and the HUD keeps what it shows', async () => {
    const { $, answers, hud, sent, show } = openHud();
    await show(status({ phase: 'done', width: 320, height: 1600 }), PICTURE);
    answers.status = () => Promise.reject('join failed');
    await hud.poll();
    await flush();
    expect(sent('snip_debug_event').map((c) => c.args)).toEqual([
      { name: 'scroll-hud-poll-error', detail: { message: 'join failed' } },
    ]);
    expect($('hud-main').textContent).toBe('320 × 1600 px');
    expect(hud.lastPhase()).toBe('done');
  });

  it('a slow older poll does not paint over a newer status', async () => {
    const { $, answers, buttons, hud } = openHud();
    const slowPreview = deferred();
    answers.status = status({ ready: true, frames: 3, height: 900 });
    answers.thumbnail = () => slowPreview.promise;
    const first = hud.poll();
    await flush();
    answers.status = status({ phase: 'done', width: 320, height: 900 });
    answers.thumbnail = PICTURE;
    await hud.poll();
    slowPreview.resolve(PICTURE);
    await first;
    await flush();
    expect($('hud-title').textContent).toBe(en.done);
    expect(buttons().map((b) => b.dataset.action)).toEqual(['copy', 'save-dialog']);
  });
});
