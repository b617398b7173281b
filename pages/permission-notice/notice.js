// The permission notice: explains that a capture was blocked and offers
// "later" (dismiss) and "open settings". While a command runs both buttons
// are disabled; a failed command enables them again. A successful one leaves
// them disabled, because the back end hides the window; when the same page is
// shown again (visible once more) the buttons are enabled for the new notice.
import { messagesFor } from '../assets/i18n/index.js';

export const NOTICE_BUTTONS = [
  { key: 'later', command: 'permission_notice_dismiss', className: '' },
  { key: 'openSettings', command: 'permission_notice_open_settings', className: 'primary' },
];

export function startPermissionNotice({ win = window, invoke = null } = {}) {
  const doc = win.document;
  const lang = new URLSearchParams(win.location.search).get('lang') ?? '';
  const texts = messagesFor(lang).permission;

  doc.title = texts.title;
  doc.getElementById('perm-title').textContent = texts.title;
  doc.getElementById('perm-body').textContent = texts.body;

  let busy = false;
  const buttons = [];
  const setBusy = (value) => {
    busy = value;
    for (const button of buttons) button.disabled = value;
  };

  const actions = doc.getElementById('perm-actions');
  for (const { key, command, className } of NOTICE_BUTTONS) {
    const button = doc.createElement('button');
    button.type = 'button';
    if (className) button.className = className;
    button.textContent = texts[key];
    button.setAttribute('aria-label', texts[key]);
    button.dataset.command = command;
    button.addEventListener('click', () => {
      if (busy) return;
      setBusy(true);
      const run = invoke ? Promise.resolve().then(() => invoke(command, {})) : Promise.reject(new Error('page bridge missing'));
      run.catch(() => setBusy(false));
    });
    buttons.push(button);
    actions.appendChild(button);
  }

  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'visible' && busy) setBusy(false);
  });
  return { buttons, isBusy: () => busy };
}
