// SPDX-License-Identifier: MIT
#include "ocr/ocr_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "velmora/logging.hpp"
#include "ocr/ocr_engine.hpp"
#include "ocr/ocr_files.hpp"

namespace tarvio::ocr {
namespace {
namespace log = velmora::logging;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The session's saving flag for the life of one export, released however the
// export ends (saved, cancelled, failed, or a dialog wait that threw).
class SavingHold {
 public:
  explicit SavingHold(const OcrExportDeps& deps)
      : release_(deps.release_saving), held_(deps.hold_saving && deps.hold_saving()) {}
  ~SavingHold() {
    if (held_ && release_) release_();
  }
  SavingHold(const SavingHold&) = delete;
  SavingHold& operator=(const SavingHold&) = delete;

 private:
  const std::function<void()>& release_;
  bool held_;
};

}  // namespace

nlohmann::ordered_json to_json(const OcrExportResult& result) {
  nlohmann::ordered_json out;
  out["saved"] = result.saved;
  out["path"] = result.path ? nlohmann::ordered_json(*result.path) : nlohmann::ordered_json(nullptr);
  if (result.error) out["error"] = *result.error;
  return out;
}

bool is_export_format(std::string_view format) { return format == "txt" || format == "csv"; }

std::string export_file_bytes(std::string_view format, std::string_view content) {
  std::string bytes = format == "csv" ? std::string(kUtf8Bom) : std::string();
  bytes += content;
  return bytes;
}

std::string default_export_name(const std::tm& t, std::string_view format) {
  return fmt::format("Tarvio-OCR-{:04}{:02}{:02}-{:02}{:02}{:02}.{}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                     t.tm_hour, t.tm_min, t.tm_sec, format);
}

platform::SaveDialogFilter export_filter(std::string_view format) {
  if (format == "csv") return {"CSV", {"csv"}};
  return {"Text", {"txt"}};
}

std::expected<void, std::string> write_whole_file(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(ocr::files::system_error_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(ocr::files::system_error_text(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(ocr::files::system_error_text(errno));
  return {};
}

OcrExportResult ocr_export_save_task(const std::string& default_name, const std::string& content,
                                     const std::string& format, std::shared_ptr<platform::Window> owner,
                                     const OcrExportDeps& deps) {
  platform::SaveDialogOptions options;
  options.parent = std::move(owner);
  options.suggested_name = default_name;
  options.filters = {export_filter(format)};
  const SavingHold hold(deps);
  auto chosen = deps.choose_path(options);
  if (!chosen) {
    log::info(kLogTarget, "ocr export: cancelled by user");
    return {};
  }
  if (auto written = deps.write_file(*chosen, export_file_bytes(format, content)); !written) {
    log::error(kLogTarget, "ocr export: write failed", {{"err", written.error()}, {"path", *chosen}});
    return {false, std::nullopt, written.error()};
  }
  log::info(kLogTarget, "ocr export: saved", {{"path", *chosen}, {"format", format}});
  return {true, std::move(*chosen), std::nullopt};
}

OcrExportResult snip_ocr_export(const std::string& format, const std::string& content, const OcrExportDeps& deps) {
  if (!is_export_format(format)) {
    log::warn(kLogTarget, "ocr export: unsupported format", {{"format", format}});
    return {};
  }
  auto owner = deps.owner_window();
  return ocr_export_save_task(default_export_name(deps.local_now(), format), content, format, std::move(owner), deps);
}

}  // namespace tarvio::ocr
