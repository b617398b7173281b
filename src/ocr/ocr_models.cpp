// SPDX-License-Identifier: MIT
#include "ocr/ocr_models.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "ocr/ocr_files.hpp"
#include "ocr/ocr_http.hpp"

namespace tarvio::ocr::models {

// NOLINTNEXTLINE(readability-identifier-naming): the store's documented name.
const std::array<ModelManifestEntry, 4> MODEL_MANIFEST = {{
    {"ch_PP-OCRv5_det_mobile.onnx", "onnx/PP-OCRv5/det/ch_PP-OCRv5_det_mobile.onnx",
     "ch_PP-OCRv5_det_mobile.onnx",
     "4d97c44a20d30a81aad087d6a396b08f786c4635742afc391f6621f5c6ae78ae", 4819576, ModelKind::Det},
    {"ch_PP-OCRv5_rec_mobile.onnx", "onnx/PP-OCRv5/rec/ch_PP-OCRv5_rec_mobile.onnx",
     "ch_PP-OCRv5_rec_mobile.onnx",
     "5825fc7ebf84ae7a412be049820b4d86d77620f204a041697b0494669b1742c5", 16631306, ModelKind::Rec},
    {"ch_PP-LCNet_x0_25_textline_ori_cls_mobile.onnx",
     "onnx/PP-OCRv5/cls/ch_PP-LCNet_x0_25_textline_ori_cls_mobile.onnx",
     "ch_PP-LCNet_x0_25_textline_ori_cls_mobile.onnx",
     "54379ae5174d026780215fc748a7f31910dee36818e63d49e17dc598ecc82df7", 1018508, ModelKind::Cls},
    {"ppocrv5_dict.txt", "paddle/PP-OCRv5/rec/ch_PP-OCRv5_rec_mobile/ppocrv5_dict.txt",
     "ppocrv5_dict.txt", "d1979e9f794c464c0d2e0b70a7fe14dd978e9dc644c0e71f14158cdf8342af1b", 74012,
     ModelKind::Dict},
}};

namespace {

// Progress reports count the built-in manifest, also while a test manifest is used.
const unsigned kManifestCount = static_cast<unsigned>(MODEL_MANIFEST.size());
// Counts the first try too. ModelError::text writes "2" retries as a fixed number, so the two have
// to change together.
constexpr int kAttempts = 3;
// Indexed by attempt number. Entry 0 is not used for waiting, because the first attempt starts at
// once; a larger kAttempts without more entries here would give pauses of zero.
constexpr std::chrono::milliseconds kPauses[kAttempts] = {
    std::chrono::milliseconds(0), std::chrono::milliseconds(300), std::chrono::milliseconds(900)};

// How far a body may run past the manifest's size before the download stops.
constexpr std::uint64_t kSizeMargin = 64 * 1024;

// For the 74012-byte dictionary the cap is 139548 bytes.
std::uint64_t size_cap(const ModelManifestEntry& entry) { return entry.size + kSizeMargin; }

ModelError network_error(std::string file, std::string message) {
  return {ModelErrorKind::Network, std::move(file), std::move(message)};
}

// Reads errno at the moment of the call, so it must run before any cleanup that could change
// errno.
std::string errno_text() { return ocr::files::system_error_text(errno); }

// One lock per final path, so two jobs never write one partial file at once;
// the second finds the first one's verified file.
std::shared_ptr<std::mutex> entry_lock(const std::filesystem::path& final_path) {
  // Guards the map only and is released on return. The caller then holds the returned mutex during
  // its download, so different files do not wait for each other.
  static std::mutex guard;
  static std::map<std::string, std::shared_ptr<std::mutex>> locks;
  std::lock_guard lock(guard);
  // Normalising the text makes `a/./b` and `a/b` share one lock, and needs no file on disk yet.
  auto& slot = locks[final_path.lexically_normal().string()];
  // Entries are never erased, so a path keeps the same mutex for the life of the process.
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

// The cheap checks, type and size, come first, so the whole file is hashed only when both match.
// Each failure, an unreadable file included, answers false and leads to a download.
bool present_and_verified(const ModelManifestEntry& entry, const std::filesystem::path& path) {
  std::error_code ec;
  // Does not follow links: a link at the final path counts as absent, and the later rename
  // replaces the link itself.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  const auto length = std::filesystem::file_size(path, ec);
  if (ec || length != entry.size) return false;
  auto digest = sha256_file_hex(path, entry.file_name);
  return digest && *digest == entry.digest;
}

// The partial file of one attempt; closes itself. Whatever stands at its
// name is removed first and the file is made new, never opened through a
// link: a link planted there would have the download written wherever it
// points.
class PartFile {
 public:
  ~PartFile() { close(); }
  bool open(const std::filesystem::path& path) {
    // O_EXCL fails on an existing name, so leftovers of an earlier run have to go first; they are
    // not resumed.
    remove_temp_file(path);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    return fd_ >= 0;
  }
  // Writes everything, retrying interrupted writes; a zero-byte write fails.
  bool write_all(std::span<const char> data) {
    while (!data.empty()) {
      // A write may take fewer bytes than offered; the loop sends the rest in the next round.
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that returns 0 sets no errno, so one is supplied for the caller's error text.
        if (n == 0) errno = EIO;
        return false;
      }
      data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close do nothing. Without it the destructor, running after an explicit close,
    // could close a descriptor number that has since been given to another file.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Borrows the arguments of one ensure_model_file call by reference, so it must not outlive that
// call.
struct Attempt {
  const ModelManifestEntry& entry;
  const std::filesystem::path& cache_folder;
  unsigned index;
  const ProgressCallback& progress;
  const DownloadSource& source;
};

void report(const Attempt& a, std::uint64_t downloaded, std::uint64_t total) {
  if (a.progress)
    a.progress(ModelProgress{a.entry.file_name, downloaded, total, a.index, kManifestCount});
}

// Streams the body into the partial file; answers the byte count.
std::expected<std::uint64_t, ModelError> fetch(const Attempt& a, const std::string& url,
                                               const std::filesystem::path& part) {
  const std::string& file = a.entry.file_name;
  PartFile out;
  // Each handler sets this before it returns false. The Stopped case below dereferences it, so a
  // new early exit in a handler must fill it as well.
  std::optional<ModelError> failure;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  ocr::http::GetHandler handler;
  handler.on_response = [&](const ocr::http::Response& r) {
    // Tested before the partial file is opened, so an error page never reaches the disk.
    if (r.status < 200 || r.status > 299) {
      failure = network_error(
          file, fmt::format("GET {} 返回 HTTP {}", url, ocr::http::status_text(r.status)));
      return false;
    }
    // Serves progress reports only; the size checks use the manifest's value, whatever length the
    // server announces.
    total = r.content_length.value_or(a.entry.size);
    // Zero bytes marks the start of a file for emit_model_progress, which lets it through its
    // throttle. A retry therefore reports zero again.
    report(a, 0, total);
    if (!out.open(part)) {
      failure = disk_error(file, fmt::format("建 {} 失败: {}", part.string(), errno_text()));
      return false;
    }
    return true;
  };
  handler.on_body = [&](std::span<const char> piece) {
    // Checked before the write, so the piece that crosses the cap is not stored. Overruns within
    // the margin pass here and fail the exact comparison in download_once.
    if (downloaded + piece.size() > size_cap(a.entry)) {
      // A server that sends more than the file holds (an endless body) is
      // not written to the end of the disk.
      out.close();
      remove_temp_file(part);
      failure = checksum_error(
          file, fmt::format("字节数不符:期望 {} 实际 {}", a.entry.size, downloaded + piece.size()));
      return false;
    }
    if (!out.write_all(piece)) {
      // A full disk keeps nothing of the attempt: the space goes back at once.
      failure = disk_error(file, fmt::format("写 {} 失败: {}", part.string(), errno_text()));
      out.close();
      remove_temp_file(part);
      return false;
    }
    downloaded += piece.size();
    report(a, downloaded, total);
    return true;
  };
  ocr::http::ClientOptions options{std::string(kUserAgent)};
  options.floor_window_s = a.source.floor_window_s;
  auto got = ocr::http::get(url, options, handler);
  if (got) return downloaded;
  switch (got.error().failure) {
    case ocr::http::GetFailure::Stopped:
      return std::unexpected(*failure);
    case ocr::http::GetFailure::Client:
      return std::unexpected(
          network_error(file, fmt::format("创建 HTTP 客户端失败: {}", got.error().message)));
    case ocr::http::GetFailure::Request:
      return std::unexpected(
          network_error(file, fmt::format("GET {} 失败: {}", url, got.error().message)));
    case ocr::http::GetFailure::Body:
      // The received bytes are discarded; the next attempt starts a new file from zero.
      out.close();
      remove_temp_file(part);
      return std::unexpected(network_error(
          file, fmt::format("响应体在 {} 字节处读断: {}", downloaded, got.error().message)));
  }
  return std::unexpected(*failure);
}

std::expected<std::filesystem::path, ModelError> download_once(const Attempt& a) {
  const std::string& file = a.entry.file_name;
  std::error_code ec;
  // A folder that already exists is no error. Running this in each attempt also restores a folder
  // removed in between.
  std::filesystem::create_directories(a.cache_folder, ec);
  if (ec) {
    return std::unexpected(
        disk_error(file, fmt::format("建缓存目录 {} 失败: {}", a.cache_folder.string(),
                                     ocr::files::system_error_text(ec.value()))));
  }
  // The partial file sits in the same folder as the final one, so the rename stays within a
  // directory and does not copy.
  const auto part = a.cache_folder / fmt::format("{}.part", a.entry.local_name);
  const auto final_path = a.cache_folder / a.entry.local_name;
  auto downloaded = fetch(a, model_url(a.source.base_url, a.entry.remote_path), part);
  if (!downloaded) return std::unexpected(downloaded.error());
  // fetch has returned, so its PartFile has closed the descriptor. This catches short bodies
  // without reading the file back.
  if (*downloaded != a.entry.size) {
    remove_temp_file(part);
    return std::unexpected(
        checksum_error(file, fmt::format("字节数不符:期望 {} 实际 {}", a.entry.size, *downloaded)));
  }
  // Hashes what is on disk, not the received pieces, so a difference made while storing is found
  // too.
  auto digest = sha256_file_hex(part, file);
  if (!digest) {
    remove_temp_file(part);
    return std::unexpected(digest.error());
  }
  if (*digest != a.entry.digest) {
    remove_temp_file(part);
    return std::unexpected(
        checksum_error(file, fmt::format("sha256 不符:期望 {} 实际 {}", a.entry.digest, *digest)));
  }
  // rename replaces an existing file in one step: a reader sees the old file or the complete new
  // one, never a half-written one.
  if (::rename(part.c_str(), final_path.c_str()) != 0) {
    // Saved first, because removing the partial file may change errno.
    const std::string why = errno_text();
    remove_temp_file(part);
    return std::unexpected(disk_error(
        file, fmt::format("{} 改名成 {} 失败: {}", part.string(), final_path.string(), why)));
  }
  return final_path;
}

}  // namespace

nlohmann::json progress_payload(const ModelProgress& p) {
  nlohmann::json json;
  json["file"] = p.file;
  json["downloaded"] = p.downloaded;
  json["total"] = p.total;
  json["index"] = p.index;
  json["count"] = p.count;
  return json;
}

std::string ModelError::text() const {
  switch (kind) {
    case ModelErrorKind::Network:
      return fmt::format("模型下载失败(网络,已重试 {} 次)[{}]: {}", 2, file, message);
    case ModelErrorKind::Checksum:
      return fmt::format("模型校验失败[{}]: {}", file, message);
    case ModelErrorKind::Disk:
      return fmt::format("模型落盘失败[{}]: {}", file, message);
  }
  // Not reached for the three named kinds; it gives a result for a value outside the enum.
  return message;
}

std::string ModelError::code() const {
  switch (kind) {
    case ModelErrorKind::Network:
      return "network_failed";
    case ModelErrorKind::Checksum:
      return "checksum_failed";
    case ModelErrorKind::Disk:
      return "disk_failed";
  }
  return "disk_failed";
}

ModelError disk_error(std::string file, std::string message) {
  return {ModelErrorKind::Disk, std::move(file), std::move(message)};
}

ModelError checksum_error(std::string file, std::string message) {
  return {ModelErrorKind::Checksum, std::move(file), std::move(message)};
}

// With a 120 ms interval, middle reports at 0, 50 and 130 ms send the first and third. Held-back
// reports are dropped, not queued.
void emit_model_progress(ModelProgressThrottle& throttle, ModelProgress progress) {
  const auto now = throttle.now();
  const bool first = progress.downloaded == 0;
  // A total of 0 means the size is not known, so no report counts as last.
  const bool last = progress.total > 0 && progress.downloaded >= progress.total;
  if (!first && !last && throttle.last_sent) {
    // `now` can be replaced, so a clock that steps back is treated as no time passed instead of
    // giving a negative span.
    const auto since = now > *throttle.last_sent ? now - *throttle.last_sent
                                                 : ModelProgressThrottle::Clock::duration::zero();
    if (since < throttle.min_interval) return;
  }
  // Updated only when a report goes through; doing it for dropped ones would keep pushing the next
  // report away.
  throttle.last_sent = now;
  if (throttle.send) throttle.send("ocr-model-progress", progress_payload(progress));
}

std::string model_url(std::string_view base_url, std::string_view remote_path) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  while (!remote_path.empty() && remote_path.front() == '/') remote_path.remove_prefix(1);
  // `base//` and `/a/b` give `base/a/b`.
  return fmt::format("{}/{}", base_url, remote_path);
}

void remove_temp_file(const std::filesystem::path& path) {
  // The overload with an error code does not throw, and a missing file is fine. A link is removed
  // itself, not its target.
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Reads in 64 KiB blocks, so memory use does not grow with the file. `file_name` only labels the
// error.
std::expected<std::string, ModelError> sha256_file_hex(const std::filesystem::path& path,
                                                       const std::string& file_name) {
  auto fail = [&] {
    return std::unexpected(
        disk_error(file_name, fmt::format("读 {} 失败: {}", path.string(), errno_text())));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail();
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<unsigned char> block(65536);
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Builds the error before close, which may change errno.
      auto error = fail();
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  std::string hex;
  // Two digits per byte, so 0x0A gives "0a" and the result compares directly with the manifest's
  // lower-case digest.
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::expected<std::filesystem::path, ModelError> ensure_model_file(
    const ModelManifestEntry& entry, const std::filesystem::path& cache_folder, unsigned index,
    const ProgressCallback& progress, const DownloadSource& source) {
  const auto final_path = cache_folder / entry.local_name;
  auto lock = entry_lock(final_path);
  // Held through all attempts and pauses. A second caller for the same file waits, then finds it
  // verified or starts its own attempts.
  std::lock_guard held(*lock);
  if (present_and_verified(entry, final_path)) return final_path;
  const Attempt attempt{entry, cache_folder, index, progress, source};
  // Errors of all three kinds are retried, and only the last one is returned.
  ModelError last;
  for (int i = 0; i < kAttempts; ++i) {
    // Waits 300 ms before the second attempt and 900 ms before the third; none follows the last
    // failure.
    if (i > 0) {
      if (source.pause) {
        source.pause(kPauses[i]);
      } else {
        std::this_thread::sleep_for(kPauses[i]);
      }
    }
    auto done = download_once(attempt);
    if (done) return *done;
    last = std::move(done.error());
  }
  return std::unexpected(std::move(last));
}

}  // namespace tarvio::ocr::models
