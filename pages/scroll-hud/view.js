// What the HUD shows for a status: the render table as pure functions of the
// status and the language's texts (messagesFor(lang).scroll), so the page
// code only copies a view into the document.

export const POLL_MS = 150;

// Only the phases whose view has a picture fetch one.
const PREVIEW_PHASES = new Set(['capturing', 'done', 'error']);

export const wantsPreview = (phase) => PREVIEW_PHASES.has(phase);

// Everything the HUD shows of a status, joined; the HUD redraws (and fetches
// the preview) only when it changes.
export function statusKey(status) {
  const step = status.lastStep;
  return [
    status.phase, status.ready, status.frames, status.height,
    step ? step.kind : '', status.reason ?? '', status.error ?? '',
  ].join('|');
}

export function feedbackFor(step, texts) {
  if (!step) return { text: '', className: '' };
  switch (step.kind) {
    case 'progress':
      return { text: `${texts.plusPx(step.dy)} · ${texts.progress(step.frames, step.height)}`, className: 'ok' };
    case 'source_failed':
      return { text: texts.sourceFailed, className: 'warn' };
    case 'scroll_failed':
      // The capture goes on: nothing matched what is stitched, so nothing
      // was added, and scrolling back picks it up again.
      return { text: texts.noMatch, className: 'warn' };
    default:
      return { text: '', className: '' };
  }
}

// The catalogue's text for the reason when it has one, else the error code,
// else the bare reason.
export function failureText(status, texts) {
  const { reason, error } = status;
  if (typeof reason === 'string' && Object.hasOwn(texts.reasons, reason)) return texts.reasons[reason];
  return error || reason || '';
}

export const BUTTONS = Object.freeze({
  cancel: { id: 'cancel', action: 'cancel', label: 'cancel', title: 'cancel', primary: false },
  copy: { id: 'copy', action: 'copy', label: 'copy', title: 'copyTitle', primary: true },
  save: { id: 'save', action: 'save-dialog', label: 'save', title: 'save', primary: false },
  // A cancelled or failed capture would otherwise show no way out but Escape.
  close: { id: 'close', action: 'cancel', label: 'close', title: 'close', primary: false },
});

const button = (entry, texts) => ({ ...entry, label: texts[entry.label], title: texts[entry.title] });

const NO_FEEDBACK = { text: '', className: '' };

// preview: 'picture' (the thumbnail when there is one, else nothing),
// 'placeholder' (the text) or 'none'. A phase outside the table gives texts
// null (leave them as they are) and no buttons.
export function hudView(status, thumbnail, texts) {
  const picture = thumbnail ? { kind: 'picture', url: thumbnail } : { kind: 'none' };
  switch (status.phase) {
    case 'capturing':
    case 'idle':
      return {
        title: texts.capturing,
        main: status.ready ? texts.progress(status.frames, status.height) : texts.preparing,
        hint: texts.hint,
        feedback: feedbackFor(status.lastStep, texts),
        preview: status.ready ? picture : { kind: 'placeholder', text: texts.preparing },
        buttons: [button(BUTTONS.cancel, texts)],
      };
    case 'done': {
      // Stopped while nothing on the screen matched: the page went on past
      // the picture, and the done state says so.
      const lost = status.reason === 'scroll-failed';
      return {
        title: lost ? texts.doneLost : texts.done,
        main: lost ? texts.keptLost(status.width, status.height) : texts.size(status.width, status.height),
        hint: '',
        feedback: NO_FEEDBACK,
        preview: picture,
        buttons: [button(BUTTONS.copy, texts), button(BUTTONS.save, texts)],
      };
    }
    case 'cancelled':
      return {
        title: texts.cancelled, main: '', hint: '', feedback: NO_FEEDBACK, preview: { kind: 'none' },
        buttons: [button(BUTTONS.close, texts)],
      };
    case 'error':
      return {
        title: texts.failed, main: failureText(status, texts), hint: '', feedback: NO_FEEDBACK, preview: picture,
        buttons: [button(BUTTONS.close, texts)],
      };
    default:
      return { title: null, main: null, hint: null, feedback: null, preview: null, buttons: [] };
  }
}

// What Escape asks for in a phase; lock says whether it locks the HUD.
export function escapeAction(phase) {
  if (phase === 'done') return { action: 'copy', lock: true };
  if (phase === 'capturing') return { action: 'stop', lock: false };
  return { action: 'cancel', lock: true };
}

// A finish answer that says nothing was saved or nothing was done.
export function savedNothing(answer) {
  return answer !== null && typeof answer === 'object' && (answer.saved === false || answer.handled === false);
}
