import { KitButton } from './KitButton.jsx';
import { LanguageTable, labelsFor } from './languages.js';

export const accountPanelLabels = {
  zh: {
    signin: '登录账号', opening: '正在打开…', logout: '退出登录', lastSync: '上次同步', loading: '账号状态读取中…',
    dash: '—', emptyTitle: '登录 Morvane 账户',
  },
  en: {
    signin: 'Sign in', opening: 'Opening…', logout: 'Sign out', lastSync: 'Last synced', loading: 'Loading account…',
    dash: '—', emptyTitle: 'Sign in to Morvane',
  },
  de: {
    signin: 'Anmelden', opening: 'Wird geöffnet…', logout: 'Abmelden', lastSync: 'Zuletzt synchronisiert',
    loading: 'Konto wird geladen…', dash: '—', emptyTitle: 'Bei Morvane anmelden',
  },
  ja: {
    signin: 'ログイン', opening: '開いています…', logout: 'ログアウト', lastSync: '最終同期',
    loading: 'アカウントを読み込み中…', dash: '—', emptyTitle: 'Morvane にログイン',
  },
  es: {
    signin: 'Iniciar sesión', opening: 'Abriendo…', logout: 'Cerrar sesión', lastSync: 'Última sincronización',
    loading: 'Cargando cuenta…', dash: '—', emptyTitle: 'Inicia sesión en Morvane',
  },
};

// The date of a time in whole seconds since the epoch, in the language's
// locale ("en-US" for a key without one); null for no time.
export function formatAccountDate(seconds, lang) {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return null;
  const locale = Object.hasOwn(LanguageTable, lang) ? LanguageTable[lang].bcp47 : 'en-US';
  return new Date(seconds * 1000).toLocaleDateString(locale, { year: 'numeric', month: 'short', day: 'numeric' });
}

// The first character of the trimmed address in upper case, "?" without one.
export function avatarLetter(email) {
  const first = Array.from(typeof email === 'string' ? email.trim() : '')[0];
  return first ? first.toUpperCase() : '?';
}

const IconPersonCircle = () => (
  <svg className="qen-account-icon" width="40" height="40" viewBox="0 0 40 40" fill="none" stroke="currentColor"
    strokeWidth="1.5" strokeLinecap="round" aria-hidden="true" focusable="false">
    <circle cx="20" cy="20" r="17" />
    <circle cx="20" cy="16" r="5.5" />
    <path d="M9.5 31.5c2-4.6 6-7 10.5-7s8.5 2.4 10.5 7" />
  </svg>
);

function SignedOut({ labels, busy, onSignin }) {
  return (
    <div className="qen-account-empty">
      <IconPersonCircle />
      <h3 className="qen-account-empty-title">{labels.emptyTitle}</h3>
      <KitButton variant="primary" disabled={busy} onClick={() => onSignin?.()}>
        {busy ? labels.opening : labels.signin}
      </KitButton>
    </div>
  );
}

function SignedIn({ labels, lang, busy, email, lastSyncAt, onLogout }) {
  return (
    <>
      <div className="qen-account-id">
        <span className="qen-account-avatar" aria-hidden="true">{avatarLetter(email)}</span>
        <span className="qen-account-email" title={email}>{email}</span>
      </div>
      <div className="qen-account-row qen-account-detail">
        <span className="qen-account-label">{labels.lastSync}</span>
        <span className="qen-account-value">{formatAccountDate(lastSyncAt, lang) ?? labels.dash}</span>
      </div>
      <div className="qen-account-row">
        <span className="qen-account-label">{labels.logout}</span>
        <KitButton disabled={busy} onClick={() => onLogout?.()}>{labels.logout}</KitButton>
      </div>
    </>
  );
}

// The account section: loading, signed out or signed in, each followed by
// the error text when there is one. lastSyncAt is in seconds.
export function AccountPanel({
  signedIn = false, lang = 'zh', busy = false, loading = false, error = '', email = '', lastSyncAt = null,
  onLogout, onSignin,
}) {
  const labels = labelsFor(accountPanelLabels, lang);
  let view;
  if (loading) view = <p className="qen-account-loading">{labels.loading}</p>;
  else if (signedIn) view = <SignedIn {...{ labels, lang, busy, email, lastSyncAt, onLogout }} />;
  else view = <SignedOut labels={labels} busy={busy} onSignin={onSignin} />;
  return (
    <div className="qen-account">
      <div className="qen-account-body">
        {view}
        {error ? <p className="qen-account-error">{error}</p> : null}
      </div>
    </div>
  );
}
