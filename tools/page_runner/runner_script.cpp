// SPDX-License-Identifier: MIT
#include <regex>

#include "runner.hpp"

namespace page_runner {

// The script turns console calls, page errors and title changes into bridge commands, and the two
// functions below judge the titles. Console methods are wrapped, so a message is sent and then
// still reaches the original method. A failed invoke is swallowed, since its rejection would
// otherwise be reported as a page error and sent in turn. A failing result sends the body text
// before the title, because the title is what ends the run.
const char* const kReporterScript = R"JS((function () {
  "use strict";
  const ipc = window.__TARVIO_IPC__;
  if (!ipc) return;
  const text = (parts) => parts.map((p) => {
    if (typeof p === "string") return p;
    if (p instanceof Error) return p.stack || String(p);
    try { return JSON.stringify(p); } catch (e) { return String(p); }
  }).join(" ");
  const send = (level, message) => {
    ipc.invoke("page_runner_console", { level, text: message }).catch(() => {});
  };
  for (const level of ["log", "info", "warn", "error", "debug"]) {
    const original = console[level].bind(console);
    console[level] = (...parts) => { send(level, text(parts)); original(...parts); };
  }
  window.addEventListener("error", (e) => {
    send("pageerror", e.message + (e.filename ? " (" + e.filename + ":" + e.lineno + ")" : ""));
  });
  window.addEventListener("unhandledrejection", (e) => {
    send("pageerror", "unhandled rejection: " + text([e.reason]));
  });
  document.addEventListener("securitypolicyviolation", (e) => {
    send("error", "Content Security Policy: refused " + (e.blockedURI || "inline") + " by the directive " +
         e.violatedDirective + " (" + (e.sourceFile || document.URL) + ":" + e.lineNumber + ")");
  });
  // The title is read by polling: a page may replace the title element or
  // set document.title before any observer could be attached.
  let last = null;
  setInterval(() => {
    const title = document.title;
    if (title === last) return;
    last = title;
    // A failed result brings the page's own account of it along.
    if (/^\d+ passed, [1-9]\d* failed$/.test(title) && document.body) send("page", document.body.innerText);
    ipc.invoke("page_runner_title", { title }).catch(() => {});
  }, 50);
})();)JS";

namespace {
const std::regex kResult(R"(^(\d+) passed, (\d+) failed$)");
}

bool title_is_result(const std::string& title) { return std::regex_match(title, kResult); }

// "0 passed, 0 failed" is a result but no success, so a page that ran no checks does not pass.
bool title_is_success(const std::string& title) {
  std::smatch match;
  if (!std::regex_match(title, match, kResult)) return false;
  // The counts are compared as text, so a long number cannot overflow: "12 passed, 0 failed" gives
  // "12" and "0", hence true.
  return match[2] == "0" && match[1] != "0";
}

}  // namespace page_runner
