// SPDX-License-Identifier: MIT
#pragma once

#include "src/commands.hpp"
#include "src/ocr/ocr_engine.hpp"
#include "src/ocr/ocr_export.hpp"

// The page commands of text and QR recognition. They gather the real services
// for the modules below them and shape the answers.
namespace tarvio::ocr::handlers {

// Blocking pool. The OCR job's result as JSON; the time-out answer after 30 s.
commands::Answer snip_ocr_text(commands::Call& call);
// Main thread. Puts `text` on the clipboard while the application runs; null.
commands::Answer snip_copy_text(commands::Call& call);
// Main thread. Whether the system engine has language data; probed once.
commands::Answer ocr_available(commands::Call& call);
// Blocking pool. {saved, path} (and error after a failed write).
commands::Answer snip_ocr_export(commands::Call& call);
// Blocking pool. {found, text}.
commands::Answer snip_scan_qrcode(commands::Call& call);

// The services of a job in the running application.
OcrJobDeps app_job_deps(platform::App& app);
OcrExportDeps app_export_deps(platform::App& app);

}  // namespace tarvio::ocr::handlers
