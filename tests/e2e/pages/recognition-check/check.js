// SPDX-License-Identifier: MIT
// Runs inside a labelled application window: scans a QR code picture, then
// reads a picture of two text lines, each sent as the overlay sends a
// selection (a PNG data URL), and reports the answers through
// snip_debug_event.
(async function recognitionCheck() {
  const ipc = window.__TARVIO_IPC__;
  // The overlay's form of a selection, whatever type the page server names.
  const dataUrl = async (file) => {
    const bytes = new Uint8Array(await (await fetch(file)).arrayBuffer());
    let binary = "";
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return "data:image/png;base64," + btoa(binary);
  };
  const outcome = async (name, args) => {
    try {
      return { ok: true, value: await ipc.invoke(name, args) };
    } catch (error) {
      return { ok: false, error: String(error) };
    }
  };
  const scan = await outcome("snip_scan_qrcode", { pngDataUrl: await dataUrl("qr.png") });
  const available = await outcome("ocr_available");
  const exportUpper = await outcome("snip_ocr_export", { format: "TXT", content: "x" });
  const ocr = await outcome("snip_ocr_text", { pngDataUrl: await dataUrl("text.png") });
  await ipc.invoke("snip_debug_event", { name: "recognition-check", detail: { scan, available, exportUpper, ocr } });
  document.getElementById("status").textContent = "done";
})();
