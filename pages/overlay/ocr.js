// Text recognition from the overlay: the toolbar button's run with its
// status toast and model download progress, the result dialog, copy and
// export. The session goes on in every case.
import { fillText } from '../assets/toolbar/strings.js';
import { errorText, send } from './bridge.js';
import { createToastElement, showToast } from './toast.js';
import { text } from './strings.js';
import {
  formatMegabytes, isLastFileComplete, layoutOcrTable, linesFromText, toCsv, toPlainText,
} from './ocr-layout.js';

export const PREVIEW_LINES = 200;
const TIMEOUT_MARKER = 'ocr-timeout';

// Listens to model download progress until the returned stop function is
// called. The bridge answers the unlisten function only once the back end
// admits the listener, which can be after the recognition has ended: the
// listener is then dropped as soon as it arrives, and nothing it hears
// after stop() reaches onProgress.
export function listenOcrProgress(api, onProgress, onListenError) {
  let stopped = false;
  let unlisten = null;
  const drop = (fn) => {
    try {
      send(fn());
    } catch {
      // a failing unlisten leaves nothing to undo on this side
    }
  };
  let pending;
  try {
    pending = Promise.resolve(api.onOcrModelProgress((payload) => { if (!stopped) onProgress(payload); }));
  } catch (e) {
    pending = Promise.reject(e);
  }
  pending.then((fn) => {
    if (typeof fn !== 'function') return;
    if (stopped) drop(fn);
    else unlisten = fn;
  }, (e) => onListenError(e));
  return () => {
    if (stopped) return;
    stopped = true;
    if (unlisten) drop(unlisten);
    unlisten = null;
  };
}

const progressDetail = (p) => ({
  file: p?.file ?? null, downloaded: p?.downloaded ?? null, total: p?.total ?? null, index: p?.index ?? null, count: p?.count ?? null,
});

const wordCount = (lines) => lines.reduce((n, line) => n + (Array.isArray(line?.words) ? line.words.length : 0), 0);

function element(doc, tag, attributes = {}, content = null) {
  const el = doc.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) el.setAttribute(k, v);
  if (content !== null) el.textContent = content;
  return el;
}

export const ocrMethods = {
  ocrString(key) {
    return text(this.strings, 'toolbar', key);
  },

  async ocrText() {
    if (this.ocrBusy) return;
    const crop = this.cropSelectionPng();
    if (!crop) return;
    this.setOcrBusy(true);
    this.setOcrStatus(this.ocrString('ocrRecognizing'));
    const stopListening = listenOcrProgress(this.api, (p) => this.onOcrModelProgress(p),
      (e) => this.debug('ocr-progress-listen-error', { message: errorText(e) }));
    try {
      const answer = await this.api.ocrText(crop);
      this.showOcrAnswer(answer);
    } catch (e) {
      this.debug('ocr-error', { message: errorText(e) });
      this.showToast(this.ocrString('ocrNotFound'));
    } finally {
      stopListening();
      this.setOcrBusy(false);
      this.clearOcrStatus();
    }
  },

  showOcrAnswer(answer) {
    const found = answer?.found === true;
    const recognized = String(answer?.text ?? '');
    const lines = Array.isArray(answer?.lines) ? answer.lines : [];
    if (found) {
      this.debug('ocr-result-shown', {
        engine: answer.engine ?? null, chars: recognized.length, lines: lines.length, words: wordCount(lines),
      });
      this.showOcrResultDialog(recognized, lines);
    } else if (recognized.startsWith(TIMEOUT_MARKER)) {
      this.debug('ocr-timeout', { chars: recognized.length });
      this.showToast(this.ocrString('ocrTimeout'));
    } else {
      this.showToast(this.ocrString('ocrNotFound'));
    }
  },

  onOcrModelProgress(payload) {
    this.setOcrStatus(fillText(this.ocrString('ocrDownloading'), {
      done: formatMegabytes(payload?.downloaded), total: formatMegabytes(payload?.total),
    }));
    this.debug('ocr-model-progress', progressDetail(payload));
    if (isLastFileComplete(payload ?? {})) this.setOcrStatus(this.ocrString('ocrRecognizing'));
  },

  setOcrBusy(busy) {
    this.ocrBusy = !!busy;
    const button = this.toolbar.root.querySelector('[data-action="ocr"]');
    if (button) {
      button.disabled = this.ocrBusy;
      button.setAttribute('aria-busy', this.ocrBusy ? 'true' : 'false');
    }
  },

  setOcrStatus(message) {
    if (!this.ocrStatusToast) {
      this.ocrStatusToast = createToastElement(this.doc);
      this.ocrStatusToast.dataset.ocrStatus = 'busy';
      this.doc.body.appendChild(this.ocrStatusToast);
    }
    this.ocrStatusToast.textContent = message;
  },

  clearOcrStatus() {
    this.ocrStatusToast?.remove();
    this.ocrStatusToast = null;
  },

  showOcrResultDialog(recognized, lines) {
    const doc = this.doc;
    const rows = lines.length > 0 ? lines : linesFromText(recognized);
    const dialog = element(doc, 'dialog', { 'aria-labelledby': 'ocr-result-title', class: 'ocr-result' });
    dialog.dataset.ocrResult = 'dialog';

    const body = element(doc, 'div', { class: 'ocr-result-body' });
    const title = element(doc, 'h2', { id: 'ocr-result-title' }, this.ocrString('ocrResultTitle'));
    const preview = element(doc, 'pre', { 'aria-label': this.ocrString('ocrResultPreviewAria'), tabindex: '0' },
      recognized.split('\n').slice(0, PREVIEW_LINES).join('\n'));

    const formatRow = element(doc, 'label', { class: 'ocr-result-format' });
    const select = element(doc, 'select');
    select.dataset.ocrResult = 'format';
    for (const [value, key] of [['csv', 'ocrResultFormatCsv'], ['txt', 'ocrResultFormatTxt']]) {
      select.appendChild(element(doc, 'option', { value }, this.ocrString(key)));
    }
    select.value = this.ocrExportFormat;
    select.addEventListener('change', () => { this.ocrExportFormat = select.value === 'txt' ? 'txt' : 'csv'; });
    formatRow.append(element(doc, 'span', {}, this.ocrString('ocrResultFormat')), select);

    const buttons = element(doc, 'div', { class: 'ocr-result-buttons' });
    const button = (key, onClick) => {
      const b = element(doc, 'button', { type: 'button' }, this.ocrString(key));
      b.addEventListener('click', onClick);
      buttons.appendChild(b);
      return b;
    };
    const close = () => dialog.close();
    button('ocrResultClose', close);
    button('ocrResultCopyAll', () => {
      send(this.api.copyText(recognized));
      this.showToast(fillText(this.ocrString('ocrCopied'), { n: recognized.length }));
    });
    const exportButton = button('ocrResultExport', () => {
      this.exportOcrResult(select.value === 'txt' ? 'txt' : 'csv', recognized, rows);
    });
    exportButton.dataset.ocrResult = 'export';
    exportButton.classList.add('primary');

    body.append(title, preview, formatRow, buttons);
    dialog.appendChild(body);
    // The backdrop is the dialog element itself; its content is the body.
    dialog.addEventListener('click', (e) => { if (e.target === dialog) close(); });
    // Keys and the wheel belong to the dialog: the page's shortcuts (Enter
    // copies the selection, the wheel sets the pen width) stay out of it.
    for (const type of ['keydown', 'keyup', 'wheel']) dialog.addEventListener(type, (e) => e.stopPropagation());
    dialog.addEventListener('close', () => {
      dialog.remove();
      if (this.ocrResultDialog === dialog) this.ocrResultDialog = null;
    });
    doc.body.appendChild(dialog);
    this.ocrResultDialog = dialog;
    dialog.showModal();
    return dialog;
  },

  async exportOcrResult(format, recognized, lines) {
    if (String(recognized ?? '').trim() === '') {
      this.showToast(this.ocrString('ocrExportEmpty'));
      return;
    }
    const content = format === 'csv' ? toCsv(layoutOcrTable(lines).rows) : toPlainText(lines);
    let answer;
    try {
      answer = await this.api.ocrExport(format, content);
    } catch (e) {
      this.exportFailed(format, errorText(e));
      return;
    }
    const saved = answer?.saved === true;
    const path = answer?.path ?? null;
    this.debug('ocr-export-result', { format, saved, path });
    if (saved) this.showToast(fillText(this.ocrString('ocrExportSaved'), { path: path ?? '' }));
    // A write that failed says why (in the user's language when the back end
    // told it); a cancelled dialog says nothing.
    else if (answer?.error !== undefined && answer?.error !== null) this.exportFailed(format, errorText(answer.error), answer.message);
    else this.debug('ocr-export-cancelled', { format });
  },

  exportFailed(format, message, told = null) {
    this.debug('ocr-export-error', { format, message });
    this.showToast(typeof told === 'string' ? told : this.ocrString('ocrExportFailed'));
  },
};
