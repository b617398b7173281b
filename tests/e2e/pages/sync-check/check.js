// SPDX-License-Identifier: MIT
// Watches sync from a page, as the preferences page does: reports every new
// answer of sync_history ("sync-history") and, when the key "s" is pressed
// in its window, asks for "Sync now" (`sync`) and reports the answer
// ("sync-now"). Opened as the settings window outside test mode it first
// stores the WebDAV password and a sign-in snapshot ("secrets-stored").
// Every report goes through snip_debug_event.
(async function syncCheck() {
  const ipc = window.__TARVIO_IPC__;
  const report = (name, detail) => ipc.invoke("snip_debug_event", { name, detail });
  const outcome = async (name, args) => {
    try {
      return { ok: true, value: await ipc.invoke(name, args) };
    } catch (error) {
      return { ok: false, error: String(error) };
    }
  };
  // The end-to-end scripts know these values and look for them on disk.
  const davPassword = "dav-pass-Q7v1x";
  const snapshot = JSON.stringify({
    session: { accessToken: "access-tok-8Hs2k", refreshToken: "refresh-tok-3Lm9p", email: "e2e@example.test" },
  });

  if (location.pathname.startsWith("/settings/")) {
    const password = await outcome("sync_set_password", { password: davPassword });
    const written = await outcome("write_snapshot", { data: snapshot });
    const read = await outcome("read_snapshot");
    const connection = await outcome("sync_test_connection");
    await report("secrets-stored", { password, written, roundTrip: read.ok && read.value === snapshot, connection });
  }

  document.addEventListener("keydown", async (event) => {
    if (event.key !== "s") return;
    await report("sync-now", await outcome("sync"));
  });

  let last = "";
  const poll = async () => {
    const history = await outcome("sync_history");
    const text = JSON.stringify(history);
    if (text !== last) {
      last = text;
      await report("sync-history", history);
    }
    setTimeout(poll, 250);
  };
  await report("sync-check-ready", {});
  document.getElementById("status").textContent = "watching";
  poll();
})();
