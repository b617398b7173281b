import { startPermissionNotice } from './notice.js';

// The framework's page bridge global, installed at document start.
const bridge = window.__TARVIO_IPC__;
const invoke = bridge && typeof bridge.invoke === 'function' ? (cmd, args) => bridge.invoke(cmd, args) : null;
startPermissionNotice({ win: window, invoke });
