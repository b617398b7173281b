// The scrolling-capture HUD: polls the capture's status every 150 ms, redraws
// only when something it shows changed, and ends the capture through its
// buttons (Cancel, Copy, Save, Close) or Escape. The first such action locks
// the HUD for good, except that a save or a copy that did nothing (the dialog
// was dismissed, the image could not be encoded) unlocks it again, so Copy
// and Save keep working.
import { messagesFor } from '../assets/i18n/index.js';
import { POLL_MS, escapeAction, hudView, savedNothing, statusKey, wantsPreview } from './view.js';

const errorText = (e) => (e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e));

function documentParts(doc) {
  const part = (name) => doc.getElementById(`hud-${name}`);
  return {
    title: part('title'), main: part('main'), thumb: part('thumb'),
    feedback: part('feedback'), hint: part('hint'), actions: part('actions'),
  };
}

function showPreview(doc, thumb, preview) {
  if (preview.kind === 'picture') {
    const current = thumb.querySelector('img');
    if (current && current.getAttribute('src') === preview.url) return;
    const img = doc.createElement('img');
    img.alt = '';
    img.src = preview.url;
    thumb.replaceChildren(img);
  } else if (preview.kind === 'placeholder') {
    const text = doc.createElement('span');
    text.textContent = preview.text;
    thumb.replaceChildren(text);
  } else {
    thumb.replaceChildren();
  }
}

export function startScrollHud({ win = window, api = null, pollMs = POLL_MS } = {}) {
  const doc = win.document;
  const texts = messagesFor(new URLSearchParams(win.location.search).get('lang') ?? '').scroll;
  const parts = documentParts(doc);
  let locked = false;
  let lastPhase = null;
  let lastKey = null;
  // Polls overlap when the back end is slow: an answer older than one already
  // taken in is dropped, so a late answer cannot paint over a newer view.
  let pollsStarted = 0;
  let newestStatus = 0;
  let newestRender = 0;

  const buttons = () => Array.from(parts.actions.querySelectorAll('button'));
  const finish = (action) => (api ? Promise.resolve().then(() => api.finish(action)) : Promise.reject(new Error('page bridge missing')));

  function unlock() {
    locked = false;
    for (const b of buttons()) b.disabled = false;
  }

  function lockAndFinish(action) {
    locked = true;
    for (const b of buttons()) b.disabled = true;
    finish(action).then((answer) => {
      // The result stays done when nothing was saved or copied (the dialog
      // was dismissed, the image could not be encoded): it can be tried again.
      if ((action === 'save-dialog' || action === 'copy') && savedNothing(answer)) {
        unlock();
        // A write that failed says why, in the user's language.
        if (typeof answer.message === 'string') {
          parts.feedback.textContent = answer.message;
          parts.feedback.className = 'hud-feedback warn';
        }
      }
    }, () => {});
  }

  function render(view) {
    parts.actions.replaceChildren();
    if (view.title !== null) {
      parts.title.textContent = view.title;
      parts.main.textContent = view.main;
      parts.hint.textContent = view.hint;
      parts.feedback.textContent = view.feedback.text;
      parts.feedback.className = view.feedback.className ? `hud-feedback ${view.feedback.className}` : 'hud-feedback';
      showPreview(doc, parts.thumb, view.preview);
    }
    for (const entry of view.buttons) {
      const b = doc.createElement('button');
      b.type = 'button';
      b.dataset.action = entry.action;
      if (entry.primary) b.className = 'primary';
      b.textContent = entry.label;
      b.title = entry.title;
      b.setAttribute('aria-label', entry.title);
      b.addEventListener('click', () => {
        if (!locked) lockAndFinish(entry.action);
      });
      parts.actions.appendChild(b);
    }
  }

  async function poll() {
    const seq = ++pollsStarted;
    let status;
    try {
      status = await api.status();
      if (status === null || typeof status !== 'object') throw new Error(`unexpected status ${JSON.stringify(status)}`);
    } catch (e) {
      Promise.resolve().then(() => api.debugEvent('scroll-hud-poll-error', { message: errorText(e) })).catch(() => {});
      return;
    }
    if (seq < newestStatus) return;
    newestStatus = seq;
    lastPhase = status.phase;
    const key = statusKey(status);
    if (key === lastKey) return;
    lastKey = key;
    let thumbnail = null;
    if (wantsPreview(status.phase)) {
      thumbnail = await Promise.resolve().then(() => api.thumbnail()).catch(() => null);
    }
    if (seq < newestRender) return;
    newestRender = seq;
    render(hudView(status, typeof thumbnail === 'string' ? thumbnail : null, texts));
  }

  doc.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || locked) return;
    event.preventDefault();
    const { action, lock } = escapeAction(lastPhase);
    if (lock) lockAndFinish(action);
    else finish(action).catch(() => {});
  });

  let timer = null;
  if (api) {
    poll();
    timer = win.setInterval(poll, pollMs);
  }
  return {
    poll,
    isLocked: () => locked,
    lastPhase: () => lastPhase,
    stop: () => timer !== null && win.clearInterval(timer),
  };
}
