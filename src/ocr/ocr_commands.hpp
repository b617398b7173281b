// SPDX-License-Identifier: MIT
#pragma once

#include "core/commands.hpp"
#include "ocr/ocr_engine.hpp"
#include "ocr/ocr_export.hpp"

// The page commands of text and QR recognition. They gather the real services
// for the modules below them and shape the answers.
namespace tarvio::ocr::handlers {

using core::commands::Answer;
using core::commands::Call;

// Blocking pool. The OCR job's result as JSON; the time-out answer after 30 s.
Answer snip_ocr_text(Call& call);
// Main thread. Puts `text` on the clipboard while the application runs; null.
Answer snip_copy_text(Call& call);
// Main thread. Whether the system engine has language data; probed once.
Answer ocr_available(Call& call);
// Blocking pool. {saved, path} (and error after a failed write).
Answer snip_ocr_export(Call& call);
// Blocking pool. {found, text}.
Answer snip_scan_qrcode(Call& call);

// The services of a job in the application; progress events reach the pages
// once set-up has run (`running`).
OcrJobDeps app_job_deps(platform::App& app, bool running);
OcrExportDeps app_export_deps(platform::App& app);

}  // namespace tarvio::ocr::handlers
