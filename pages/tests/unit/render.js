// Renders React elements into jsdom with react-dom/client and act.
import { act } from 'react';
import { createRoot } from 'react-dom/client';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const mounted = [];

export function render(element) {
  const container = document.createElement('div');
  document.body.appendChild(container);
  const root = createRoot(container);
  act(() => root.render(element));
  const handle = {
    container,
    rerender: (next) => act(() => root.render(next)),
    unmount: () => act(() => root.unmount()),
    $: (selector) => container.querySelector(selector),
    $$: (selector) => [...container.querySelectorAll(selector)],
  };
  mounted.push(handle);
  return handle;
}

export function click(element) {
  act(() => element.dispatchEvent(new MouseEvent('click', { bubbles: true })));
}

export function cleanup() {
  while (mounted.length) {
    const handle = mounted.pop();
    handle.unmount();
    handle.container.remove();
  }
}
