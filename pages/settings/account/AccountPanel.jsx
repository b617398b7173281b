import { KitButton, labelsFor } from '../../assets/ui-kit/index.js';

export const accountPanelLabels = {
  zh: { signedOut: '未登录', signIn: '登录' },
  en: { signedOut: 'Not signed in', signIn: 'Sign in' },
  de: { signedOut: 'Nicht angemeldet', signIn: 'Anmelden' },
  ja: { signedOut: 'サインインしていません', signIn: 'サインイン' },
  es: { signedOut: 'Sin iniciar sesión', signIn: 'Iniciar sesión' },
};

const IconPerson = () => (
  <svg width="28" height="28" viewBox="0 0 28 28" fill="none" stroke="currentColor" strokeWidth="1.5"
    strokeLinecap="round" aria-hidden="true" focusable="false">
    <circle cx="14" cy="10.5" r="4.5" />
    <path d="M5.5 23c1.4-4.2 4.6-6.3 8.5-6.3s7.1 2.1 8.5 6.3" />
  </svg>
);

// The account card, signed-out view: the sign-in button works only when the
// account client can start a sign-in.
export function AccountPanel({ lang = 'zh', available = false, onLogin }) {
  const labels = labelsFor(accountPanelLabels, lang);
  return (
    <div className="qen-account">
      <div className="qen-account-avatar"><IconPerson /></div>
      <div className="qen-account-text">{labels.signedOut}</div>
      <KitButton variant="primary" className="qen-account-login" disabled={!available} onClick={() => onLogin?.()}>
        {labels.signIn}
      </KitButton>
    </div>
  );
}
