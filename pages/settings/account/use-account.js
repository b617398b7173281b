// The account section's page state around the glue: the account state (null
// until the snapshot is read: the panel shows "loading"), busy while a
// sign-in is under way, and the error shown under the panel (kept as a
// catalogue key, so it follows the page language).
import { useRef, useState } from 'react';
import { keyringRefusal } from '../keyring.js';
import { LOGIN_REQUEST_EVENT } from './host.js';

export function useAccountSection({ account, listen, out = globalThis.console }) {
  const [state, setState] = useState(() => account.getState());
  const [busy, setBusy] = useState(false);
  const [errorKey, setErrorKey] = useState('');

  const signIn = () => {
    setErrorKey('');
    setBusy(true);
    // After a successful start busy stays until a signed-in state or an
    // error arrives: the browser may take the user a while.
    // A sign-in the keyring would not let us keep says what the keyring did.
    account.login().catch((error) => {
      setBusy(false);
      const refusal = keyringRefusal(error);
      setErrorKey(refusal ? `keyring.${refusal}` : 'account.loginFailed');
    });
  };
  const signInRef = useRef(signIn);
  signInRef.current = signIn;

  const signOut = () => {
    setErrorKey('');
    account.logout().catch(() => setErrorKey('account.logoutFailed'));
  };

  // Called from the page's start-up effect, in its place among the other
  // start-up steps; returns the cleanup.
  const connect = () => {
    let alive = true;
    const cleanups = [];
    account.init().catch((error) => out.error('account glue init failed', error));
    cleanups.push(account.subscribe((next) => {
      setState(next);
      if (next?.loggedIn) setBusy(false);
    }));
    cleanups.push(account.onError((error) => {
      setBusy(false);
      setErrorKey('account.loginFailed');
      out.error('account error', error?.kind, error?.message);
    }));
    // A request that arrives while the snapshot is read is decided on the
    // loaded state: a stored session is not signed in again.
    listen(LOGIN_REQUEST_EVENT, () => {
      account.init().then(() => {
        if (!account.getState()?.loggedIn) signInRef.current();
      }, () => {});
    }).then((stop) => {
      if (alive) cleanups.push(stop);
      else stop();
    }, (error) => out.error('login-request listen failed', error));
    return () => {
      alive = false;
      for (const stop of cleanups) stop();
    };
  };

  return { state, busy, errorKey, signIn, signOut, connect };
}
