// The update controller as the preferences page uses it. This build has no
// updater wiring yet: the controller stays idle, never offers an update, and
// a manual check answers that the update service is not configured. The
// updater branch replaces this file and UpdateDialog.jsx behind the same
// interface:
//   start() / stop()          the check schedule (start-up effect, unmount)
//   subscribe(fn) -> unsubscribe, fn(snapshot) on every change
//   snapshot()                { phase: "idle" | "offered" | … }
//   check(checksEnabled)      manual check; resolves to { messageKey, ok }
//                             for the page's toast, or null for none
export function createUpdateController() {
  const snapshot = Object.freeze({ phase: 'idle' });
  return {
    start() {},
    stop() {},
    subscribe() {
      return () => {};
    },
    snapshot: () => snapshot,
    check: async () => ({ messageKey: 'update.unavailable', ok: false }),
  };
}
