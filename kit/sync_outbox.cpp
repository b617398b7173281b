// SPDX-License-Identifier: MIT
#include "velmora/sync_outbox.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "velmora/logging.hpp"
#include "platform/atomic_file.hpp"

namespace velmora::sync_outbox {
namespace {

using Json = nlohmann::ordered_json;
// Stores a queue of pending uploads and a list of finished ones as JSON arrays on disk, with each
// upload's content in a separate blob file. On load, text passes through a strict parser that
// rejects the whole array if one element is malformed, and the load functions turn that into an
// empty list. On save, the lists are serialized and handed to a replace step that goes through a
// temporary file, while blobs are written in place. Only the history path takes a lock; callers of
// the index functions have to order their own reads and writes.
constexpr std::string_view kLogTarget = "velmora::sync_outbox";

// strerror may reuse its buffer on the next call, so the message is copied into a string at once.
std::string errno_text(int error_number) { return std::strerror(error_number); }

// dump would throw on a string that is not valid UTF-8. The replace handler writes U+FFFD instead,
// so such a path does not read back byte for byte.
std::string pretty(const Json& array) {
  return array.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Typed member readers: nullopt when the key is missing or of another type.
std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::uint64_t> u64_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  // The parser stores non-negative integers as unsigned, so -1, 3.0 and integers beyond 64 bits
  // are all refused here.
  if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

std::optional<std::uint32_t> u32_member(const nlohmann::json& object, const char* key) {
  auto value = u64_member(object, key);
  // The range is tested before the cast, which would otherwise turn 4294967296 into 0.
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<nlohmann::json> parse_array(std::string_view text) {
  // With exceptions off, bad JSON comes back as a discarded value, which has to be tested for.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return std::nullopt;
  return value;
}

std::optional<OutboxEntry> entry_from(const nlohmann::json& item) {
  if (!item.is_object()) return std::nullopt;
  auto remote_path = string_member(item, "remotePath");
  auto blob = string_member(item, "blob");
  auto bytes = u64_member(item, "bytes");
  auto attempts = u32_member(item, "attempts");
  // These tests ask whether a value is present, not whether it is non-zero, so an entry with 0
  // bytes or 0 attempts is valid.
  if (!remote_path || !blob || !bytes || !attempts) return std::nullopt;
  // The last member is not part of the JSON, so it starts at 0 after every load.
  return OutboxEntry{*remote_path, *blob, *bytes, *attempts, 0};
}

std::optional<HistoryRecord> record_from(const nlohmann::json& item) {
  if (!item.is_object()) return std::nullopt;
  auto remote_path = string_member(item, "remotePath");
  auto bytes = u64_member(item, "bytes");
  auto status = string_member(item, "status");
  auto attempts = u32_member(item, "attempts");
  auto final_outcome = item.find("finalOutcome");
  auto finished_at = string_member(item, "finishedAt");
  if (!remote_path || !bytes || !status || !attempts || !finished_at) return std::nullopt;
  if (final_outcome == item.end() || !final_outcome->is_boolean()) return std::nullopt;
  std::optional<std::string> error;
  // A missing error and a null one both mean no error; any other non-string value rejects the
  // record.
  if (auto found = item.find("error"); found != item.end() && !found->is_null()) {
    if (!found->is_string()) return std::nullopt;
    error = found->get<std::string>();
  }
  return HistoryRecord{*remote_path, *bytes,         *status, error,
                       *attempts,    final_outcome->get<bool>(), *finished_at};
}

platform::Result<std::string> read_text(const std::filesystem::path& file) {
  auto bytes = read_bytes(file);
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

// write may accept fewer bytes than asked for, so the loop moves the cursor on by what was taken
// until nothing is left. A size of 0 succeeds without a call.
platform::Result<void> write_all(int fd, const void* data, std::size_t size) {
  const auto* cursor = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd, cursor, size);
    if (written < 0) {
      // A signal interrupted the call before any byte was written, so the same range is tried
      // again.
      if (errno == EINTR) continue;
      return platform::fail(platform::ErrorCode::Io, errno_text(errno));
    }
    cursor += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

}  // namespace

// Derives the name from the SHA-256 of the path, so the same path maps to the same blob and
// slashes in it never reach the file name. The first 12 digest bytes give 24 hex digits, for
// example 0xa3 gives "a3", and ".bin" brings the length to 28.
std::string blob_name(std::string_view remote_path) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(remote_path.data(), remote_path.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  name.reserve(28);
  for (int i = 0; i < 12; ++i) {
    name.push_back(kHex[digest[i] >> 4]);
    name.push_back(kHex[digest[i] & 0x0f]);
  }
  return name + ".bin";
}

// Accepts a name only if joining it to a folder stays directly inside that folder. A NUL is
// refused because open would see the name cut off there. Dots within a name are fine, so "a..b"
// passes.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The keys have to match those read by entry_from. The ordered JSON type keeps them in the order
// they are set here.
std::string serialize_entries(const std::vector<OutboxEntry>& entries) {
  Json array = Json::array();
  for (const auto& entry : entries) {
    Json item;
    item["remotePath"] = entry.remotePath;
    item["blob"] = entry.blob;
    item["bytes"] = entry.bytes;
    item["attempts"] = entry.attempts;
    array.push_back(std::move(item));
  }
  return pretty(array);
}

std::string serialize_history(const std::vector<HistoryRecord>& records) {
  Json array = Json::array();
  for (const auto& record : records) array.push_back(history_record_json(record));
  return pretty(array);
}

Json history_record_json(const HistoryRecord& record) {
  Json item;
  item["remotePath"] = record.remotePath;
  item["bytes"] = record.bytes;
  item["status"] = record.status;
  // The key is left out when there is no error, which record_from reads back as no error.
  if (record.error) item["error"] = *record.error;
  item["attempts"] = record.attempts;
  item["finalOutcome"] = record.finalOutcome;
  item["finishedAt"] = record.finishedAt;
  return item;
}

std::optional<std::vector<OutboxEntry>> parse_entries(std::string_view text) {
  auto array = parse_array(text);
  if (!array) return std::nullopt;
  std::vector<OutboxEntry> entries;
  for (const auto& item : *array) {
    auto entry = entry_from(item);
    // One bad entry fails the whole parse, so callers never get a partly read list.
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::optional<std::vector<HistoryRecord>> parse_history(std::string_view text) {
  auto array = parse_array(text);
  if (!array) return std::nullopt;
  std::vector<HistoryRecord> records;
  for (const auto& item : *array) {
    auto record = record_from(item);
    if (!record) return std::nullopt;
    records.push_back(std::move(*record));
  }
  return records;
}

std::vector<OutboxEntry> load_index(const std::filesystem::path& index_file) {
  auto text = read_text(index_file);
  // A file that cannot be read, such as one not yet created, counts as an empty outbox.
  if (!text) return {};
  auto parsed = parse_entries(*text);
  if (!parsed) return {};
  // A blob name is joined to the blob folder for reads, uploads and deletes;
  // one that leaves the folder would let an edited index reach other files.
  std::vector<OutboxEntry> entries;
  // Entries are dropped from the returned list only; the index file stays as it is until the next
  // write_index.
  for (auto& entry : *parsed) {
    if (!is_plain_file_name(entry.blob)) {
      logging::warn(kLogTarget, "sync: outbox entry dropped (blob is not a plain file name)",
                    {{"remote_path", entry.remotePath}, {"blob", entry.blob}});
      continue;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<HistoryRecord> load_history(const std::filesystem::path& history_file) {
  auto text = read_text(history_file);
  if (!text) return {};
  return parse_history(*text).value_or(std::vector<HistoryRecord>{});
}

platform::Result<void> write_index(const SyncOutbox& outbox, const std::vector<OutboxEntry>& entries) {
  return write_file_replacing(outbox.index_path(), serialize_entries(entries));
}

bool read_blob(const SyncOutbox& outbox, const OutboxEntry& entry,
               std::vector<std::pair<std::string, Bytes>>& resumed) {
  // Checked again here because parse_entries returns blob names unchecked, so an entry need not
  // have passed through load_index.
  if (!is_plain_file_name(entry.blob)) return false;
  auto bytes = read_bytes(outbox.blob_folder() / entry.blob);
  if (!bytes) return false;
  // The list grows only after a successful read, so a false result leaves it untouched.
  resumed.emplace_back(entry.remotePath, std::move(*bytes));
  return true;
}

void append_history(SyncHistory& history, HistoryRecord record) {
  // Held across the insert, the trim and the file write, so concurrent appends cannot write the
  // file in a different order from the list in memory.
  std::lock_guard lock(history.mutex);
  // The newest record goes first, so cutting the list to kHistoryLimit removes the oldest.
  history.records.insert(history.records.begin(), std::move(record));
  if (history.records.size() > kHistoryLimit) history.records.resize(kHistoryLimit);
  (void)write_file_replacing(history.file, serialize_history(history.records));
}

platform::Result<void> write_file_replacing(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::path temp = file;
  // This appends to the whole path rather than adding a component: "index.json" becomes
  // "index.json.tmp" in the same folder.
  temp += ".tmp";
  auto replaced = platform::replace_file(file, content, {temp});
  if (!replaced) return platform::fail(platform::ErrorCode::Io, replaced.error().text());
  return {};
}

// Writes straight into the file, whose old content goes as soon as open succeeds. After an error
// the file may hold only part of the bytes.
platform::Result<void> write_bytes(const std::filesystem::path& file, const Bytes& bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return platform::fail(platform::ErrorCode::Io, errno_text(errno));
  auto written = write_all(fd, bytes.data(), bytes.size());
  // The descriptor is closed whether or not the write worked. A close error is reported only if no
  // write error came first.
  if (::close(fd) != 0 && written) written = platform::fail(platform::ErrorCode::Io, errno_text(errno));
  return written;
}

platform::Result<Bytes> read_bytes(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::fail(platform::ErrorCode::Io, errno_text(errno));
  Bytes bytes;
  struct stat info {};
  // The size is only a hint for the allocation. The loop reads until end of file, so a file that
  // grows or shrinks meanwhile is still handled.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      // close can change errno, so the read error is saved first.
      int error_number = errno;
      ::close(fd);
      return platform::fail(platform::ErrorCode::Io, errno_text(error_number));
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  return bytes;
}

}  // namespace velmora::sync_outbox
