// The update state machine behind the update dialog:
//   idle --check finds an update--> offered --accept--> downloading
//   downloading --resolves--> ready --installAndRelaunch--> (restart)
//   downloading --fails--> error --retry--> downloading
//   downloading --refused--> refused (no retry: it would be refused again)
//   offered / error / refused --dismiss--> idle
// The adapter does the work: check() -> { version, notes } | null,
// downloadAndInstall(onPercent), relaunch(). A download that fails with an
// error whose `refused` names a kind (the package was checked and refused)
// ends in "refused" with that kind in the snapshot.
import { useEffect, useRef, useSyncExternalStore } from 'react';

export const INITIAL_UPDATE_SNAPSHOT = Object.freeze({
  phase: 'idle', version: null, notes: '', percent: 0, refused: null,
});

// Whole part of a progress value, limited to 0..99 (100 is for "ready" only);
// 0 for anything that is not a finite number.
export function clampPercent(value) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0;
  return Math.min(99, Math.max(0, Math.trunc(value)));
}

// Downloads in flight, keyed by the adapter's download function: a second
// controller over the same adapter joins the running download.
const sharedDownloads = new WeakMap();

function joinDownload(adapter, onPercent) {
  const download = adapter.downloadAndInstall;
  let entry = sharedDownloads.get(download);
  if (!entry) {
    const listeners = new Set();
    // Started at once; a download function that throws becomes a rejection.
    const run = new Promise((resolve) => {
      resolve(download.call(adapter, (value) => {
        for (const listener of listeners) listener(value);
      }));
    });
    entry = { listeners };
    entry.promise = run.finally(() => {
      if (sharedDownloads.get(download) === entry) sharedDownloads.delete(download);
    });
    sharedDownloads.set(download, entry);
  }
  entry.listeners.add(onPercent);
  return entry.promise;
}

const systemTimers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (id) => globalThis.clearInterval(id),
};

// options: checkSchedule { initialDelayMs, intervalMs }, dedupeDownloads
// (default true), timers (for tests; default the global ones).
export function createUpdateController(adapter, { checkSchedule, dedupeDownloads = true, timers = systemTimers } = {}) {
  const listeners = new Set();
  let snapshot = INITIAL_UPDATE_SNAPSHOT;
  let pending = null;
  let inFlight = null;
  let firstTimer = null;
  let repeatTimer = null;

  function set(next) {
    snapshot = Object.freeze({ ...snapshot, ...next });
    for (const listener of [...listeners]) listener(snapshot);
  }

  async function runCheck() {
    try {
      const update = await adapter.check();
      if (!update) {
        pending = null;
        return 'up-to-date';
      }
      pending = update;
      set({ phase: 'offered', version: update.version ?? null, notes: update.notes || '', percent: 0 });
      return 'available';
    } catch {
      return 'error';
    }
  }

  function checkNow() {
    if (snapshot.phase !== 'idle') return Promise.resolve('available');
    if (!inFlight) inFlight = runCheck().finally(() => { inFlight = null; });
    return inFlight;
  }

  function startDownload() {
    if (!pending || snapshot.phase === 'downloading' || snapshot.phase === 'ready') return;
    set({ phase: 'downloading', percent: 0 });
    const onPercent = (value) => {
      if (snapshot.phase === 'downloading') set({ percent: clampPercent(value) });
    };
    const download = dedupeDownloads
      ? joinDownload(adapter, onPercent)
      : new Promise((resolve) => { resolve(adapter.downloadAndInstall(onPercent)); });
    download.then(() => {
      if (snapshot.phase === 'downloading') set({ phase: 'ready', percent: 100 });
    }, (error) => {
      if (snapshot.phase !== 'downloading') return;
      const refused = typeof error?.refused === 'string' ? error.refused : null;
      set(refused ? { phase: 'refused', refused } : { phase: 'error' });
    });
  }

  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getSnapshot: () => snapshot,
    checkNow,
    accept() {
      if (snapshot.phase === 'offered') startDownload();
    },
    retry() {
      if (snapshot.phase === 'error') startDownload();
    },
    dismiss() {
      if (!['offered', 'error', 'refused'].includes(snapshot.phase)) return;
      pending = null;
      snapshot = INITIAL_UPDATE_SNAPSHOT;
      for (const listener of [...listeners]) listener(snapshot);
    },
    installAndRelaunch() {
      if (snapshot.phase !== 'ready') return undefined;
      // A restart that fails leaves the dialog in "ready".
      return Promise.resolve().then(() => adapter.relaunch()).catch(() => {});
    },
    startSchedule() {
      if (!checkSchedule || firstTimer !== null || repeatTimer !== null) return;
      const { initialDelayMs, intervalMs } = checkSchedule;
      firstTimer = timers.setTimeout(() => {
        checkNow();
        if (intervalMs && repeatTimer === null) repeatTimer = timers.setInterval(() => { checkNow(); }, intervalMs);
      }, initialDelayMs);
    },
    dispose() {
      if (firstTimer !== null) timers.clearTimeout(firstTimer);
      if (repeatTimer !== null) timers.clearInterval(repeatTimer);
      firstTimer = null;
      repeatTimer = null;
    },
  };
}

// One controller for the life of the calling component; re-renders it on
// every snapshot, starts the schedule after the first render and stops it on
// unmount. Returns [snapshot, controller].
export function useUpdateController(adapter, options) {
  const ref = useRef(null);
  if (ref.current === null) ref.current = createUpdateController(adapter, options);
  const controller = ref.current;
  const snapshot = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  useEffect(() => {
    controller.startSchedule();
    return () => controller.dispose();
  }, [controller]);
  return [snapshot, controller];
}
