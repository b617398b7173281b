// Development page: proves that a built page reaches the back end. It asks
// for the version and shows the answer (or the error text).
import { bridgeInvoke } from './tests/rig/bridge-global.js';

const out = document.getElementById('version');
bridgeInvoke('update_version', {}).then(
  (version) => { out.textContent = String(version); },
  (error) => { out.textContent = `error: ${error}`; },
);
