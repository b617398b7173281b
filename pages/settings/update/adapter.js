// The page's updater adapter: what the update controller asks of the back
// end's updater. The back end offers these internal commands, to the
// "settings" window only:
//
//   update_check                         -> null | { version, body, date, currentVersion }
//       null when no newer version is offered; body is the release notes
//       (null or "" when none). Rejects with an error text.
//   update_download_and_install { version }
//                                        -> null once the package is downloaded,
//       verified and staged; rejects with an error text, or with one of the
//       REFUSALS codes for a package refused for what it is (a retry would be
//       refused again). While it runs the
//       back end emits the event "update://progress" to the "settings" window
//       only, payloads in this order:
//         { event: "Started", data: { contentLength } }   (contentLength absent when unknown)
//         { event: "Progress", data: { chunkLength } }    (one per received chunk)
//         { event: "Finished" }
//   update_restart                       -> restarts into the installed version
//
// Checks are skipped (null) while update_auto_check_enabled answers false.

export const PROGRESS_EVENT = 'update://progress';

// The back end's answers for a refused package, and the kind of refusal the
// update controller is told (error.refused).
export const REFUSALS = Object.freeze({
  update_refused_signature: 'signature',
  update_refused_version: 'version',
});

// The download's failure as the controller sees it: a refusal carries its
// kind in `refused`.
function downloadFailure(error) {
  const refused = typeof error === 'string' && Object.hasOwn(REFUSALS, error) ? REFUSALS[error] : null;
  if (!refused) return error;
  const failure = new Error(`update refused: ${refused}`);
  failure.refused = refused;
  return failure;
}

// Turns the progress events of one download into percentages for onPercent:
// received × 100 / total rounded down, 0 while the total is unknown, 100 on
// "Finished".
export function progressTracker(onPercent) {
  let total = 0;
  let received = 0;
  return (message) => {
    const data = message?.data ?? {};
    if (message?.event === 'Started') {
      total = Number(data.contentLength) > 0 ? Number(data.contentLength) : 0;
      received = 0;
    } else if (message?.event === 'Progress') {
      received += Number(data.chunkLength) || 0;
      onPercent(total > 0 ? Math.floor((received * 100) / total) : 0);
    } else if (message?.event === 'Finished') {
      onPercent(100);
    }
  };
}

// invoke and listen are the page bridge's; updateEnabled answers whether
// update checks are on (settingsApi.updateEnabled).
export function createUpdaterAdapter({ invoke, listen, updateEnabled, console: out = globalThis.console }) {
  let pending = null;

  async function checksEnabled() {
    try {
      return (await updateEnabled()) === true;
    } catch {
      return false;
    }
  }

  return {
    async check() {
      if (!(await checksEnabled())) return null;
      let update;
      try {
        update = await invoke('update_check');
      } catch (error) {
        out.error('update check failed', error);
        throw error;
      }
      if (!update || typeof update.version !== 'string') {
        pending = null;
        return null;
      }
      pending = update;
      return { version: update.version, notes: typeof update.body === 'string' ? update.body : '' };
    },
    async downloadAndInstall(onPercent) {
      if (!pending) throw new Error('updater: no pending update (check first)');
      const track = progressTracker(onPercent);
      let stop = () => {};
      try {
        stop = await listen(PROGRESS_EVENT, (event) => track(event?.payload));
        await invoke('update_download_and_install', { version: pending.version });
      } catch (error) {
        out.error('update download/install failed', error);
        throw downloadFailure(error);
      } finally {
        stop();
      }
    },
    relaunch: () => invoke('update_restart'),
  };
}
