import { installScrollApi } from './bridge.js';
import { startScrollHud } from './hud.js';

startScrollHud({ win: window, api: installScrollApi(window) });
