import './tray-menu.css';
import { startTrayMenu } from './app.jsx';
import { pageBridge } from './bridge.js';

startTrayMenu({ win: window, bridge: pageBridge(window) });
