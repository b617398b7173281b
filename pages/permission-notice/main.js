import { BRIDGE_GLOBAL } from '../tests/rig/bridge-global.js';
import { startPermissionNotice } from './notice.js';

const bridge = window[BRIDGE_GLOBAL];
const invoke = bridge && typeof bridge.invoke === 'function' ? (cmd, args) => bridge.invoke(cmd, args) : null;
startPermissionNotice({ win: window, invoke });
