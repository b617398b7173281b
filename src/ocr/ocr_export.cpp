// SPDX-License-Identifier: MIT
#include "ocr/ocr_export.hpp"

#include <fmt/format.h>

#include "velmora/logging.hpp"
#include "platform/atomic_file.hpp"
#include "core/save_failure.hpp"
#include "ocr/ocr_engine.hpp"
#include "ocr/ocr_files.hpp"

namespace tarvio::ocr {
namespace {
namespace log = velmora::logging;
// Takes recognised text through the format check, the default name, the save dialog and the write,
// and answers with an OcrExportResult. snip_ocr_export gathers the owner window and the time, then
// hands over to ocr_export_save_task, which holds the saving flag while it asks for a path and
// writes the file. Dialog, clock, flag and writer come in through OcrExportDeps.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The session's saving flag for the life of one export, released however the
// export ends (saved, cancelled, failed, or a dialog wait that threw).
class SavingHold {
 public:
  explicit SavingHold(const OcrExportDeps& deps)
      : release_(deps.release_saving), held_(deps.hold_saving && deps.hold_saving()) {}
  // When hold_saving answered false, this export did not set the flag and must leave it alone.
  ~SavingHold() {
    if (held_ && release_) release_();
  }
  // A copy would release the same flag twice.
  SavingHold(const SavingHold&) = delete;
  SavingHold& operator=(const SavingHold&) = delete;

 private:
  // Refers to the caller's deps, so the hold must not outlive them.
  const std::function<void()>& release_;
  bool held_;
};

}  // namespace

nlohmann::ordered_json to_json(const OcrExportResult& result) {
  nlohmann::ordered_json out;
  out["saved"] = result.saved;
  // A missing path is written as null, while a missing error or message is left out altogether.
  out["path"] = result.path ? nlohmann::ordered_json(*result.path) : nlohmann::ordered_json(nullptr);
  if (result.error) out["error"] = *result.error;
  if (result.message) out["message"] = *result.message;
  return out;
}

bool is_export_format(std::string_view format) { return format == "txt" || format == "csv"; }

std::string export_file_bytes(std::string_view format, std::string_view content) {
  std::string bytes = format == "csv" ? std::string(kUtf8Bom) : std::string();
  bytes += content;
  return bytes;
}

std::string default_export_name(const std::tm& t, std::string_view format) {
  // tm counts years from 1900 and months from 0, so tm_year 125 prints as 2025 and tm_mon 0 as 01.
  return fmt::format("Tarvio-OCR-{:04}{:02}{:02}-{:02}{:02}{:02}.{}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                     t.tm_hour, t.tm_min, t.tm_sec, format);
}

platform::SaveDialogFilter export_filter(std::string_view format) {
  if (format == "csv") return {"CSV", {"csv"}};
  return {"Text", {"txt"}};
}

std::expected<void, int> write_whole_file(const std::string& path, const std::string& bytes) {
  if (auto saved = platform::save_user_file(path, bytes); !saved) return std::unexpected(saved.error().error_number);
  return {};
}

OcrExportResult ocr_export_save_task(const std::string& default_name, const std::string& content,
                                     const std::string& format, std::shared_ptr<platform::Window> owner,
                                     const OcrExportDeps& deps) {
  platform::SaveDialogOptions options;
  options.parent = std::move(owner);
  options.suggested_name = default_name;
  options.filters = {export_filter(format)};
  // Taken before the dialog opens, and given back by its destructor on each return below.
  const SavingHold hold(deps);
  auto chosen = deps.choose_path(options);
  if (!chosen) {
    log::info(kLogTarget, "ocr export: cancelled by user");
    return {};
  }
  if (auto written = deps.write_file(*chosen, export_file_bytes(format, content)); !written) {
    const std::string error = ocr::files::system_error_text(written.error());
    log::error(kLogTarget, "ocr export: write failed", {{"err", error}, {"path", *chosen}});
    // error carries the system's words for the log and the page, the last member the sentence in
    // the user's language.
    return {false, std::nullopt, error, core::save_failure::save_failed_text(deps.language, *chosen, written.error())};
  }
  // Logged before the return moves the path out of chosen.
  log::info(kLogTarget, "ocr export: saved", {{"path", *chosen}, {"format", format}});
  return {true, std::move(*chosen), std::nullopt, std::nullopt};
}

OcrExportResult snip_ocr_export(const std::string& format, const std::string& content, const OcrExportDeps& deps) {
  if (!is_export_format(format)) {
    log::warn(kLogTarget, "ocr export: unsupported format", {{"format", format}});
    // The caller gets the same answer as for a cancelled dialog; only the warning tells them
    // apart.
    return {};
  }
  auto owner = deps.owner_window();
  return ocr_export_save_task(default_export_name(deps.local_now(), format), content, format, std::move(owner), deps);
}

}  // namespace tarvio::ocr
