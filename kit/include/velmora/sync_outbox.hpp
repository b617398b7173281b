// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/error.hpp"

// The persistent side of sync: the outbox (index.json + blobs/) that keeps
// every accepted upload until it is uploaded, and the upload history
// (sync-history.json). Both files are pretty JSON arrays, rewritten whole
// through a temporary file and a rename so a crash mid-write leaves the old
// content.
namespace velmora::sync_outbox {

using Bytes = std::vector<std::uint8_t>;

struct OutboxEntry {
  std::string remotePath;
  std::string blob;  // a plain file name inside the blob folder
  std::uint64_t bytes = 0;
  std::uint32_t attempts = 0;
  // In memory only, never written: the enqueue that made this entry. An
  // upload that finishes after its path was queued again sees a newer value
  // here and leaves the entry (and the blob holding the newer bytes) alone.
  std::uint64_t generation = 0;

  bool operator==(const OutboxEntry&) const = default;
};

struct HistoryRecord {
  std::string remotePath;
  std::uint64_t bytes = 0;
  std::string status;                // "success" or "failed"
  std::optional<std::string> error;  // a SyncError code text; failed records only
  std::uint32_t attempts = 0;
  bool finalOutcome = true;
  std::string finishedAt;

  bool operator==(const HistoryRecord&) const = default;
};

inline constexpr std::size_t kHistoryLimit = 500;

// The outbox folder and its entries in index order. The mutex guards the list
// and is held across index writes and blob renames and deletions.
struct SyncOutbox {
  explicit SyncOutbox(std::filesystem::path outbox_folder) : folder(std::move(outbox_folder)) {}
  std::filesystem::path index_path() const { return folder / "index.json"; }
  std::filesystem::path blob_folder() const { return folder / "blobs"; }

  const std::filesystem::path folder;
  mutable std::mutex mutex;
  std::vector<OutboxEntry> entries;
};

// The history file and its records, newest first, behind their own mutex.
struct SyncHistory {
  explicit SyncHistory(std::filesystem::path history_file) : file(std::move(history_file)) {}

  const std::filesystem::path file;
  mutable std::mutex mutex;
  std::vector<HistoryRecord> records;
};

// SHA-256 of the remote path's bytes, first 12 bytes as lower-case hex, ".bin".
std::string blob_name(std::string_view remote_path);

// True for a name that stays inside the blob folder: not empty, not "." or
// "..", no "/" and no NUL.
bool is_plain_file_name(std::string_view name);

// Pretty form: two-space record indent, four-space members, no final newline;
// an empty list is "[]".
std::string serialize_entries(const std::vector<OutboxEntry>& entries);
std::string serialize_history(const std::vector<HistoryRecord>& records);
// One history record in its file (and page) form: `error` only when set.
nlohmann::ordered_json history_record_json(const HistoryRecord& record);

// Any syntax or type error, or a missing required key, gives nullopt: the
// whole file counts as empty.
std::optional<std::vector<OutboxEntry>> parse_entries(std::string_view text);
std::optional<std::vector<HistoryRecord>> parse_history(std::string_view text);

// Reads and parses the index; unreadable or invalid gives an empty list.
// Entries whose blob is not a plain file name are dropped with a log line.
std::vector<OutboxEntry> load_index(const std::filesystem::path& index_file);
std::vector<HistoryRecord> load_history(const std::filesystem::path& history_file);

// Writes the index for these entries. The caller holds outbox.mutex.
platform::Result<void> write_index(const SyncOutbox& outbox, const std::vector<OutboxEntry>& entries);

// Reads the entry's blob; on success appends (remote path, bytes) to resumed.
bool read_blob(const SyncOutbox& outbox, const OutboxEntry& entry,
               std::vector<std::pair<std::string, Bytes>>& resumed);

// Inserts at the front, keeps at most 500 and rewrites the file; a failed
// write is ignored (the list keeps the record). Takes history.mutex.
void append_history(SyncHistory& history, HistoryRecord record);

// File helpers shared with the engine. write_file_replacing writes
// "<file>.tmp" beside the target and renames it over the target.
platform::Result<void> write_file_replacing(const std::filesystem::path& file, std::string_view content);
platform::Result<void> write_bytes(const std::filesystem::path& file, const Bytes& bytes);
platform::Result<Bytes> read_bytes(const std::filesystem::path& file);

}  // namespace velmora::sync_outbox
