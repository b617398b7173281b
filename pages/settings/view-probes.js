// What the page shows, for end-to-end tests: after a render that changed it,
// the account panel's view, the update dialog's phase and percentage, the
// sync section's password hint, message and status lines and the about
// panel's version are read from the page itself and sent with
// settings_debug_event. The back end writes them to its test report only
// while one is asked for, never to the log (the account view carries the
// e-mail address).
import { useEffect, useRef } from 'react';

// The account panel: "loading", "signed-out" or "signed-in" with the e-mail
// address it shows; signed out also the sign-in button's label and whether
// it is enabled, and the error line ("" without one). Null before it is
// rendered.
export function accountView(root) {
  const panel = root.querySelector('#sec-account .qen-account');
  if (!panel) return null;
  if (panel.querySelector('.qen-account-loading')) return { view: 'loading', email: '' };
  const error = panel.querySelector('.qen-account-error')?.textContent ?? '';
  if (panel.querySelector('.qen-account-empty')) {
    const button = panel.querySelector('.qen-account-empty button');
    return { view: 'signed-out', email: '', button: button?.textContent ?? '', enabled: !button?.disabled, error };
  }
  const email = panel.querySelector('.qen-account-email');
  return email ? { view: 'signed-in', email: email.textContent ?? '' } : null;
}

// The update dialog: its phase, the width of its bar in per cent (null
// without a bar), its status line (null without one) and the labels of its
// buttons; "idle" while no dialog is shown.
export function updateView(root) {
  const dialog = root.querySelector('dialog.qen-update');
  if (!dialog) return { phase: 'idle', percent: null };
  const bar = dialog.querySelector('.qen-update-bar');
  return {
    phase: dialog.dataset.phase ?? '',
    percent: bar ? Number.parseInt(bar.style.width, 10) : null,
    status: dialog.querySelector('.qen-update-status')?.textContent ?? null,
    actions: [...dialog.querySelectorAll('.qen-dialog-actions button')].map((button) => button.textContent ?? ''),
  };
}

// The sync section: the hint beside the password field, the message line
// with its kind ("ok" green, "err" red, "" without a message), the status
// line and the line about uploads waiting for a retry ("" without one); null
// before the section is rendered.
export function syncView(root) {
  const hint = root.querySelector('#sec-sync .sync-password-hint');
  if (!hint) return null;
  const text = (selector) => root.querySelector(`#sec-sync ${selector}`)?.textContent ?? '';
  const message = root.querySelector('#sec-sync .sync-message');
  let messageKind = '';
  if (message) messageKind = message.classList.contains('ok') ? 'ok' : 'err';
  return {
    passwordHint: hint.textContent ?? '', message: text('.sync-message'), messageKind,
    status: text('.sync-status'), failedPending: text('.sync-failed-pending'),
  };
}

// The version the about panel shows; null before it is rendered.
export function aboutView(root) {
  const version = root.querySelector('.qen-version-num');
  return version ? { version: version.textContent ?? '' } : null;
}

function useProbe(invoke, name, read, root) {
  const last = useRef('');
  useEffect(() => {
    const detail = read(root);
    if (!detail) return;
    const key = JSON.stringify(detail);
    if (key === last.current) return;
    last.current = key;
    Promise.resolve().then(() => invoke('settings_debug_event', { name, detail })).catch(() => {});
  });
}

export function useViewProbes(invoke, root) {
  useProbe(invoke, 'account-view', accountView, root);
  useProbe(invoke, 'update-view', updateView, root);
  useProbe(invoke, 'sync-view', syncView, root);
  useProbe(invoke, 'about-view', aboutView, root);
}
