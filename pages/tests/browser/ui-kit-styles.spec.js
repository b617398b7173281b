// The kit stylesheet restyles native controls on a page that links it (the
// tray menu page does), except those marked data-qen-native.
import { afterEach, describe, expect, it } from 'vitest';
import { openRig } from '../rig/index.js';

const cleanups = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()();
});

describe('kit stylesheet in Chromium', () => {
  it('turns text inputs into 30px sunken fields and checkboxes into switches, but not native-marked ones', async () => {
    const rig = await openRig({ fixtures: { settings_get: { theme: 'dark' }, update_version: '1' }, label: 'tray-menu' });
    cleanups.push(rig.close);
    await rig.open('/tray-menu/index.html');
    await rig.page.waitForSelector('.qen-traymenu');
    const looks = await rig.page.evaluate(() => {
      document.body.insertAdjacentHTML('beforeend', `
        <input id="kit" type="text"><input id="native" type="text" data-qen-native>
        <input id="switch" type="checkbox"><input id="tick" type="checkbox" data-qen-form="checkbox">
        <select id="sel"><option>a</option></select>`);
      const look = (id) => {
        const s = getComputedStyle(document.getElementById(id));
        return { height: s.height, width: s.width, radius: s.borderTopLeftRadius, background: s.backgroundColor };
      };
      return { kit: look('kit'), native: look('native'), sw: look('switch'), tick: look('tick'), sel: look('sel') };
    });
    expect(looks.kit.height).toBe('30px');
    expect(looks.kit.radius).toBe('9px');
    expect(looks.kit.background).toMatch(/^rgba\(255, 255, 255, 0\.06\d+\)$/); // the --inset fill, alpha in 8 bits
    expect(looks.native.height).not.toBe('30px');
    expect(looks.native.radius).not.toBe('9px');
    expect([looks.sw.width, looks.sw.height]).toEqual(['36px', '20px']);
    expect([looks.tick.width, looks.tick.height, looks.tick.radius]).toEqual(['16px', '16px', '5px']);
    expect(looks.sel.height).toBe('30px');
  });
});
