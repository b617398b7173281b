// SPDX-License-Identifier: MIT
// Stand-in overlay page for end-to-end runs: keeps the overlay contract
// (fetch the frozen screen, paint, report ready, beat every second) and then
// copies a fixed 300×200 selection at (100, 100) of the display at the origin.
(async function overlay() {
  const ipc = window.__TARVIO_IPC__;
  const displayId = Number(new URLSearchParams(location.search).get("displayId"));
  const selection = { x: 100, y: 100, width: 300, height: 200 };
  const copyDelayMs = 2500;

  const t0 = performance.now();
  const frozen = await ipc.invoke("snip_get_frozen", { displayId });
  const fetched = performance.now();
  if (!frozen) {
    await ipc.invoke("snip_finish_cancel");
    return;
  }
  const image = new Image();
  image.src = frozen.pngDataUrl;
  try {
    await image.decode();
  } catch (error) {
    await ipc.invoke("snip_finish_cancel");
    return;
  }
  const decoded = performance.now();
  const stage = document.getElementById("stage");
  stage.width = frozen.physical.width;
  stage.height = frozen.physical.height;
  stage.style.width = "100%";
  stage.style.height = "100%";
  stage.getContext("2d").drawImage(image, 0, 0);
  const painted = performance.now();
  setInterval(() => ipc.invoke("snip_renderer_heartbeat"), 1000);
  await ipc.invoke("snip_overlay_ready", {
    displayId,
    detail: {
      fetchMs: Math.round(fetched - t0),
      decodeMs: Math.round(decoded - fetched),
      paintMs: Math.round(painted - decoded),
    },
  });
  if (frozen.bounds.x !== 0 || frozen.bounds.y !== 0) return;

  setTimeout(async () => {
    const crop = document.createElement("canvas");
    crop.width = selection.width;
    crop.height = selection.height;
    crop.getContext("2d").drawImage(image, selection.x, selection.y, selection.width, selection.height,
                                    0, 0, selection.width, selection.height);
    await ipc.invoke("snip_debug_event", { name: "test-overlay-copy", detail: { displayId } });
    await ipc.invoke("snip_finish_copy", {
      pngDataUrl: crop.toDataURL("image/png"),
      rect: selection,
      displayId,
      probe: null,
    });
  }, copyDelayMs);
})();
