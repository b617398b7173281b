// The kit's account panel: its three views, labels per language, the avatar
// letter, and the last-sync date (a time in seconds) per locale.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AccountPanel, avatarLetter, formatAccountDate } from '../../../assets/ui-kit/index.js';
import { cleanup, click, render } from '../render.js';

afterEach(cleanup);

// 4 October 2026, 12:00 UTC: the same calendar day in every time zone a
// test machine is likely to use.
const SYNCED_AT = Date.UTC(2026, 9, 4, 12) / 1000;

describe('account panel', () => {
  it('loading shows only the loading line (and an error under it)', () => {
    const r = render(<AccountPanel lang="en" loading signedIn error="Sign out failed" />);
    expect(r.$('.qen-account > .qen-account-body > .qen-account-loading').textContent).toBe('Loading account…');
    expect(r.$('.qen-account-empty, .qen-account-id')).toBeNull();
    expect(r.$('.qen-account-error').textContent).toBe('Sign out failed');
  });

  it('signed out: a sign-in button that reads "Opening…" and is disabled while busy', () => {
    const onSignin = vi.fn();
    const r = render(<AccountPanel lang="en" onSignin={onSignin} />);
    expect(r.$('.qen-account-empty svg').getAttribute('aria-hidden')).toBe('true');
    expect(r.$('.qen-account-empty-title').textContent).toBe('Sign in to Morvane');
    const button = r.$('.qen-account-empty button');
    expect([button.className, button.textContent, button.disabled]).toEqual(['qen-btn qen-btn-primary', 'Sign in', false]);
    click(button);
    expect(onSignin).toHaveBeenCalledTimes(1);
    expect(r.$('.qen-account-error')).toBeNull();
    r.rerender(<AccountPanel lang="en" busy onSignin={onSignin} error="Sign-in could not be started, please try again." />);
    expect([button.textContent, button.disabled]).toEqual(['Opening…', true]);
    expect(r.$('.qen-account-error').textContent).toBe('Sign-in could not be started, please try again.');
  });

  it('signed in: avatar, address with tooltip, last sync date and sign-out', () => {
    const onLogout = vi.fn();
    const r = render(<AccountPanel lang="en" signedIn email=" ana@example.org" lastSyncAt={SYNCED_AT} onLogout={onLogout} />);
    const avatar = r.$('.qen-account-id .qen-account-avatar');
    expect([avatar.textContent, avatar.getAttribute('aria-hidden')]).toEqual(['A', 'true']);
    expect([r.$('.qen-account-email').textContent, r.$('.qen-account-email').title]).toEqual([' ana@example.org', ' ana@example.org']);
    const [detail, action] = r.$$('.qen-account-row');
    expect(detail.className).toBe('qen-account-row qen-account-detail');
    expect(detail.textContent).toBe('Last syncedOct 4, 2026');
    expect(action.className).toBe('qen-account-row');
    expect(action.querySelector('button').className).toBe('qen-btn');
    click(action.querySelector('button'));
    expect(onLogout).toHaveBeenCalledTimes(1);
    r.rerender(<AccountPanel lang="en" signedIn busy email="" lastSyncAt={null} onLogout={onLogout} />);
    expect(r.$('.qen-account-avatar').textContent).toBe('?');
    expect(r.$('.qen-account-detail .qen-account-value').textContent).toBe('—');
    expect(r.$('.qen-account-row:not(.qen-account-detail) button').disabled).toBe(true);
  });

  it.each([
    ['en', 'Oct 4, 2026', 'Last synced', 'Sign out'],
    ['de', '4. Okt. 2026', 'Zuletzt synchronisiert', 'Abmelden'],
    ['ja', '2026年10月4日', '最終同期', 'ログアウト'],
  ])('%s: the date of a time in seconds and the labels', (lang, date, lastSync, logout) => {
    const r = render(<AccountPanel lang={lang} signedIn email="x@y" lastSyncAt={SYNCED_AT} />);
    expect(r.$('.qen-account-detail .qen-account-value').textContent).toBe(date);
    expect(r.$('.qen-account-detail .qen-account-label').textContent).toBe(lastSync);
    expect(r.$('.qen-account-row:not(.qen-account-detail) button').textContent).toBe(logout);
  });

  it('speaks Chinese by default and English for a language without texts', () => {
    expect(render(<AccountPanel />).$('.qen-account-empty button').textContent).toBe('登录账号');
    expect(render(<AccountPanel lang="fr" />).$('.qen-account-empty button').textContent).toBe('Sign in');
    expect(formatAccountDate(SYNCED_AT, 'fr')).toBe('Oct 4, 2026');
    expect(formatAccountDate(undefined, 'en')).toBeNull();
    expect([avatarLetter('émile@x'), avatarLetter('  '), avatarLetter(undefined), avatarLetter('😀@x')]).toEqual(['É', '?', '?', '😀']);
  });
});
