import { installSnipApi } from './bridge.js';
import { bootOverlay } from './boot.js';

const api = installSnipApi(window);
if (api) bootOverlay(api);
else console.error('[overlay] boot failed:', 'page bridge missing');
