// SPDX-License-Identifier: MIT
#pragma once

#include <ctime>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/save_dialog.hpp"

// Saving recognised text as a TXT or CSV file the user picks in the save
// dialog. The dialog lives on the main thread; the command waits for it on a
// blocking-pool thread, so neither the main loop nor the async runtime waits.
namespace tarvio::ocr {

struct OcrExportResult {
  bool saved = false;
  std::optional<std::string> path;
  // Why the file could not be written (the system's text), and what the
  // user is told of it in their language; set only for a failed write.
  std::optional<std::string> error;
  std::optional<std::string> message;
  bool operator==(const OcrExportResult&) const = default;
};

// {"saved", "path"} in this order, then "error" and "message" when there are.
nlohmann::ordered_json to_json(const OcrExportResult& result);

// "txt" and "csv" exactly.
bool is_export_format(std::string_view format);

// The file bytes: CSV gets a UTF-8 byte-order mark first; nothing else changes.
std::string export_file_bytes(std::string_view format, std::string_view content);

// "Tarvio-OCR-YYYYMMDD-HHMMSS.<format>" for a local time.
std::string default_export_name(const std::tm& local_time, std::string_view format);

// "Text" (txt) or "CSV" (csv), one extension each.
platform::SaveDialogFilter export_filter(std::string_view format);

// What an export uses. choose_path shows the dialog and waits for its answer
// (nothing: cancelled); write_file replaces the file and answers the errno of
// a failure. Both are called on the exporting thread.
struct OcrExportDeps {
  std::function<std::optional<std::string>(const platform::SaveDialogOptions&)> choose_path;
  std::function<std::expected<void, int>(const std::string& path, const std::string& bytes)> write_file;
  // The first overlay window that still exists, or null.
  std::function<std::shared_ptr<platform::Window>()> owner_window;
  std::function<std::tm()> local_now;
  // The snip session's saving flag, held from the dialog to the end of the
  // write: the dialog takes the focus from the overlay, and a saving session
  // is not cancelled on blur. hold_saving answers whether this export set it;
  // release_saving is called only then. Either may be empty.
  std::function<bool()> hold_saving;
  std::function<void()> release_saving;
  // The settings' language, for the text of a failed write.
  std::string language = "en";
};

// Shows the dialog and writes the file, the session's saving flag held
// meanwhile (released on every ending).
OcrExportResult ocr_export_save_task(const std::string& default_name, const std::string& content,
                                     const std::string& format, std::shared_ptr<platform::Window> owner,
                                     const OcrExportDeps& deps);

// The command body: the format check, the owner and the name, then the task.
OcrExportResult snip_ocr_export(const std::string& format, const std::string& content, const OcrExportDeps& deps);

// Writes all bytes beside the file and renames them over it
// (platform::save_user_file); the errno of a failure.
std::expected<void, int> write_whole_file(const std::string& path, const std::string& bytes);

}  // namespace tarvio::ocr
