// The settings record as the page holds it, and saveSettings: every change
// is saved at once, one save after the other, and a refused save puts back
// the record that was newest when it started and rebuilds the form.
import { useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { messagesFor } from '../assets/i18n/index.js';
import { candidateFromForm, createQueue, numberField } from './save.js';

const NUMBER_FIELDS = [['output', 'jpegQuality'], ['behavior', 'restorePinCount'], ['behavior', 'historyCount']];

// After the last queued save: a number field the user is not in that does
// not hold the stored number (emptied, not a number, out of range) shows the
// number the back end kept.
function showStoredNumbers(form, record, doc) {
  for (const [group, name] of NUMBER_FIELDS) {
    const field = form?.elements.namedItem(name);
    const stored = record?.[group]?.[name];
    if (!field || field === doc.activeElement || typeof stored !== 'number') continue;
    if (numberField(form, name) !== stored) field.value = String(stored);
  }
}

export function useSettings({ settingsApi, showToast, doc }) {
  const [config, setConfigState] = useState(null);
  const configRef = useRef(null);
  const [formKey, setFormKey] = useState(0);
  const [status, setStatus] = useState({ text: '', ok: false });
  const [quickSaveDraft, setQuickSaveDraft] = useState(null);
  const formRef = useRef(null);
  const queue = useRef(null);
  queue.current ??= createQueue();
  const pending = useRef(0);

  const setConfig = (record) => {
    configRef.current = record;
    setConfigState(record);
  };

  const refused = (fallback, error) => {
    const texts = messagesFor(fallback?.language).settings;
    flushSync(() => {
      setConfig(fallback);
      setFormKey((key) => key + 1);
      setQuickSaveDraft(null);
      setStatus({ text: error || texts.saveFailed, ok: false });
    });
    showToast(texts.saveFailed, false);
    return false;
  };

  const accepted = (record) => {
    flushSync(() => {
      setConfig(record);
      setQuickSaveDraft(null);
      setStatus({ text: '', ok: false });
    });
    if (pending.current === 1) showStoredNumbers(formRef.current, record, doc);
    showToast(messagesFor(record.language).settings.saved, true);
    return true;
  };

  const send = async (change, overrides) => {
    const newest = configRef.current;
    let candidate;
    if (change) {
      candidate = change(newest);
      if (candidate === null) return true;
    } else {
      if (!formRef.current) return false;
      candidate = candidateFromForm(formRef.current, newest, overrides);
    }
    setStatus({ text: messagesFor(newest?.language).settings.saving, ok: false });
    let answer;
    try {
      answer = await settingsApi.save(candidate);
    } catch (error) {
      answer = { ok: false, error: typeof error === 'string' ? error : '' };
    }
    if (!answer?.ok || !answer.config) return refused(newest, answer?.error);
    return accepted(answer.config);
  };

  // change(newest) gives the candidate (or null: nothing to save); without a
  // change the form is saved. It runs when the save's turn comes, so it
  // builds on the answers of every save before it. Resolves to the result.
  const saveSettings = (change, overrides) => {
    pending.current += 1;
    return queue.current(() => send(change, overrides)).finally(() => {
      pending.current -= 1;
    });
  };

  return {
    config, configRef, setConfig, formKey, formRef, status, setStatus, quickSaveDraft, setQuickSaveDraft,
    saveSettings, enqueue: queue.current,
  };
}
