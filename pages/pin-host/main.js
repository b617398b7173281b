// SPDX-License-Identifier: MIT
import '../assets/toolbar/toolbar.css';
import './pin-host.css';
import { installPinHostApi } from './bridge.js';
import { PinHost } from './host.js';
import { inputMethods } from './input.js';

Object.assign(PinHost.prototype, inputMethods);

const api = installPinHostApi(window);
if (api) {
  const host = new PinHost({ win: window, api });
  host.start();
} else {
  console.error('[pin-host] boot failed:', 'page bridge missing');
}
