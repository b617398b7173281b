// The account client as the preferences page uses it. The sign-in client is
// not part of this build: the glue reports a signed-out state and cannot
// start a sign-in. The account branch replaces this file and
// AccountPanel.jsx behind the same interface:
//   available                 whether sign-in can be started
//   init()                    resolves once the stored state is read
//   subscribe(fn) -> unsubscribe, fn(state) on every change
//   onError(fn) -> unsubscribe, fn(error) for failures to show
//   state()                   { signedIn: boolean, … }
//   loginRequested()          "account://login-request" arrived
//   login() / logout()
export function createAccountGlue() {
  const state = Object.freeze({ signedIn: false });
  return {
    available: false,
    init: async () => state,
    subscribe() {
      return () => {};
    },
    onError() {
      return () => {};
    },
    state: () => state,
    loginRequested() {},
    login: async () => {},
    logout: async () => {},
  };
}
