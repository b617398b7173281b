// SPDX-License-Identifier: MIT
// Stands in for the preferences page: saves with launch at login on, then,
// when a sign-in request arrives (a later start's "auth login"), reports it
// and saves with launch at login off. A sign-in link handed to the program
// is reported as it arrives. Every step is reported through
// snip_debug_event.
(async function shellCheck() {
  const ipc = window.__TARVIO_IPC__;
  const report = (name, detail) => ipc.invoke("snip_debug_event", { name, detail });
  const save = async (launchAtLogin) => {
    const candidate = await ipc.invoke("settings_get");
    candidate.behavior = { ...candidate.behavior, launchAtLogin };
    try {
      return { ok: true, value: await ipc.invoke("settings_save", { candidate }) };
    } catch (error) {
      return { ok: false, error: String(error) };
    }
  };
  await ipc.listen("account://login-request", async (message) => {
    await report("shell-login-request", { payload: message.payload === undefined ? "missing" : message.payload });
    await report("shell-saved-off", await save(false));
  });
  await ipc.listen("account://callback", (message) => report("shell-account-callback", { payload: message.payload }));
  await report("shell-saved-on", await save(true));
  document.getElementById("status").textContent = "waiting";
})();
