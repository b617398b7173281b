// SPDX-License-Identifier: MIT
// Prints a painted canvas and a damaged image, and saves without a running
// snip session; reports the three answers through snip_debug_event.
(async function printCheck() {
  const ipc = window.__TARVIO_IPC__;
  const canvas = document.createElement("canvas");
  canvas.width = 40;
  canvas.height = 30;
  canvas.getContext("2d").fillRect(0, 0, 40, 30);
  const url = canvas.toDataURL("image/png");
  const printed = await ipc.invoke("snip_print_image", { pngDataUrl: url });
  const damaged = await ipc.invoke("snip_print_image", { pngDataUrl: "data:image/png;base64,AAAA" });
  const saved = await ipc.invoke("snip_save_image", {
    request: { pngDataUrl: url, rect: { x: 0, y: 0, width: 40, height: 30 }, displayId: 1, mode: "quick" },
  });
  await ipc.invoke("snip_debug_event", { name: "print-check", detail: { printed, damaged, saved } });
})();
