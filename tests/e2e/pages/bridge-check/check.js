// SPDX-License-Identifier: MIT
// Runs inside a labelled application window: invokes one real command and one
// misspelt one, then reports both outcomes through snip_debug_event.
(async function bridgeCheck() {
  const ipc = window.__TARVIO_IPC__;
  const outcome = async (name, args) => {
    try {
      return { ok: true, value: await ipc.invoke(name, args) };
    } catch (error) {
      return { ok: false, error: String(error) };
    }
  };
  const settings = await outcome("settings_get");
  const misspelt = await outcome("settings_gett");
  const badArgs = await outcome("snip_move_cursor", { dx: "1" });
  await ipc.invoke("snip_debug_event", {
    name: "bridge-check",
    detail: {
      settingsGet: settings,
      settingsGett: misspelt,
      badArgs,
      hasBridge: typeof ipc.listen === "function",
    },
  });
  document.getElementById("status").textContent = "done";
  document.title = "bridge-check-done";
})();
