// Title bars of undecorated windows move them: the application's bridge
// script, as the back end injects it, turns a press on a region the UI kit
// marks into the window's start-dragging request; controls keep their clicks.
import { afterEach, describe, expect, it } from 'vitest';
import { openRig } from '../rig/index.js';
import { installRealBridge, postedMessages } from '../rig/real-bridge.js';
import { DRAG_REGION_ATTRIBUTE } from '../../assets/ui-kit/dom.js';

const START_DRAGGING = 'plugin:window|start_dragging';

const cleanups = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()();
});

async function openWithRealBridge(path, viewport) {
  const rig = await openRig({ install: false, viewport });
  cleanups.push(rig.close);
  await installRealBridge(rig.page);
  await rig.open(path);
  return rig.page;
}

async function press(page, selector) {
  const box = await page.locator(selector).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.up();
}

const commands = async (page) => (await postedMessages(page)).map((m) => m.cmd);

describe('drag regions with the real bridge', () => {
  it('the permission notice card moves its window; its buttons do not', async () => {
    const page = await openWithRealBridge('/permission-notice/index.html?lang=en', { width: 480, height: 208 });
    await page.waitForSelector('#perm-actions button:nth-child(2)');
    await press(page, '#perm-title');
    await page.waitForFunction((cmd) => window.__postedMessages.some((m) => m.cmd === cmd), START_DRAGGING);
    expect(await commands(page)).toEqual([START_DRAGGING]);
    await press(page, '#perm-actions button:nth-child(1)');
    await page.waitForFunction(() => window.__postedMessages.length === 2);
    expect(await commands(page)).toEqual([START_DRAGGING, 'permission_notice_dismiss']);
  });

  it('a kit title bar marked with the kit attribute drags from the bar and its brand, not from its buttons', async () => {
    const page = await openWithRealBridge('/permission-notice/index.html', { width: 480, height: 208 });
    await page.evaluate((attribute) => {
      document.body.removeAttribute(attribute);
      document.body.insertAdjacentHTML('afterbegin', `
        <header id="bar" ${attribute}>
          <span id="brand" ${attribute}>Tarvio</span><button id="close" type="button">x</button>
        </header>`);
    }, DRAG_REGION_ATTRIBUTE);
    await press(page, '#brand');
    await press(page, '#close');
    await press(page, '#perm-body');
    // The bridge posts as the press happens: a last command closes the list.
    await press(page, '#perm-actions button:nth-child(1)');
    await page.waitForFunction(() => window.__postedMessages.some((m) => m.cmd === 'permission_notice_dismiss'));
    expect(await commands(page)).toEqual([START_DRAGGING, 'permission_notice_dismiss']);
  });
});
