// SPDX-License-Identifier: MIT
#include "velmora/sync_outbox.hpp"

#include <gtest/gtest.h>

#include "test_support/temp_dir.hpp"

namespace {

using namespace velmora::sync_outbox;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Checks how the outbox index and the sync history are named, written and read back. Records go
// through serialize_history() and parse_history() against a byte-exact golden text, then broken
// inputs show that one bad value rejects the whole list. The last tests use a real temporary
// folder to check the 500-record limit and the replacement of files on disk. The helper below ties
// status and attempts to the error: with one it gives "failed" and 5 attempts, without one
// "success" and 1.
HistoryRecord record(std::string path, std::optional<std::string> error = std::nullopt) {
  return HistoryRecord{std::move(path), 12, error ? "failed" : "success", error, error ? 5u : 1u, true,
                       "2026-12-13 09:08:07"};
}

TEST(SyncOutboxTest, BlobNameIsTruncatedSha256Hex) {
  // SHA-256("") starts e3b0c44298fc1c149afbf4c8.
  EXPECT_EQ(blob_name(""), "e3b0c44298fc1c149afbf4c8.bin");
  // The name keeps 24 hex digits, the first 12 bytes of the digest, and then adds the extension.
  EXPECT_EQ(blob_name("abc"), "ba7816bf8f01cfea414140de.bin");
  // The path is hashed as given, so paths differing only in case get separate blobs.
  EXPECT_NE(blob_name("Tarvio/a.png"), blob_name("tarvio/a.png"));
}

TEST(SyncOutboxTest, PlainFileNames) {
  // Dots are refused only when they are the whole name, and a backslash counts as an ordinary
  // character.
  for (const char* name : {"a.bin", "..a", "a..", "with space", "back\\slash"}) {
    EXPECT_TRUE(is_plain_file_name(name)) << name;
  }
  // The explicit length 3 keeps the embedded NUL; built from the bare literal, the string would
  // end at "a" and be a valid name.
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "../a", "/etc/passwd", "a/b", std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_plain_file_name(name)) << name;
  }
}

TEST(SyncOutboxTest, GoldenHistoryFileRoundTrips) {
  std::vector<HistoryRecord> records = {record("Tarvio/2026-12-13/é b.png", "sync_server_error: HTTP 409"),
                                        record("x.png")};
  // Key order, two-space indent and the lack of a final newline are all part of the format. The
  // second record has no error, so its key is left out rather than written as null.
  const std::string golden =
      "[\n"
      "  {\n"
      "    \"remotePath\": \"Tarvio/2026-12-13/é b.png\",\n"
      "    \"bytes\": 12,\n"
      "    \"status\": \"failed\",\n"
      "    \"error\": \"sync_server_error: HTTP 409\",\n"
      "    \"attempts\": 5,\n"
      "    \"finalOutcome\": true,\n"
      "    \"finishedAt\": \"2026-12-13 09:08:07\"\n"
      "  },\n"
      "  {\n"
      "    \"remotePath\": \"x.png\",\n"
      "    \"bytes\": 12,\n"
      "    \"status\": \"success\",\n"
      "    \"attempts\": 1,\n"
      "    \"finalOutcome\": true,\n"
      "    \"finishedAt\": \"2026-12-13 09:08:07\"\n"
      "  }\n"
      "]";
  EXPECT_EQ(serialize_history(records), golden);
  EXPECT_EQ(parse_history(golden), records);
  EXPECT_EQ(serialize_history({}), "[]");
  EXPECT_EQ(serialize_entries({}), "[]");
}

TEST(SyncOutboxTest, ReadingAcceptsAnyOrderNullErrorAndUnknownKeys) {
  auto records = parse_history(R"( [ {"finishedAt":"t","finalOutcome":true,"attempts":1,"error":null,
      "status":"success","bytes":3,"remotePath":"p","other":[1,2]} ] )");
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_FALSE((*records)[0].error.has_value());
  // A null error reads as no error, and writing the record again drops the key.
  EXPECT_EQ(serialize_history(*records).find("error"), std::string::npos);
}

TEST(SyncOutboxTest, AnyWrongValueEmptiesTheWholeFile) {
  // Each text breaks one rule: a required key left out, a number for a bool, a fraction for a byte
  // count, a number as error text, attempts of 4294967296 (one more than 32 bits hold), a
  // non-object element, and empty input.
  const char* histories[] = {
      R"([{"remotePath":"p","bytes":3,"status":"success","attempts":1,"finishedAt":"t"}])",  // finalOutcome
      R"([{"remotePath":"p","bytes":3,"status":"success","attempts":1,"finalOutcome":1,"finishedAt":"t"}])",
      R"([{"remotePath":"p","bytes":3.5,"status":"success","attempts":1,"finalOutcome":true,"finishedAt":"t"}])",
      R"([{"remotePath":"p","bytes":3,"status":"s","error":7,"attempts":1,"finalOutcome":true,"finishedAt":"t"}])",
      R"([{"remotePath":"p","bytes":3,"status":"s","attempts":4294967296,"finalOutcome":true,"finishedAt":"t"}])",
      "[1]",
      "",
  };
  for (const char* text : histories) EXPECT_FALSE(parse_history(text).has_value()) << text;
  // The index follows the same rule: a negative attempt count rejects the list.
  EXPECT_FALSE(parse_entries(R"([{"remotePath":"p","blob":"b","bytes":1,"attempts":-1}])").has_value());
}

// The index and the history are files a disk hands back: whatever they hold
// reads as a list or as nothing, without an exception.
TEST(SyncOutboxTest, HostileFilesReadAsNothing) {
  // Nesting this deep would exhaust the stack of a parser that recurses without a limit.
  const std::string deep = std::string(400000, '[') + std::string(400000, ']');
  // 1e309 and -1e400 are beyond the range of a double, and the byte 0xff can't occur in UTF-8. The
  // last string needs its length for the NUL to survive.
  const std::string files[] = {
      R"([{"remotePath":"p","blob":"b","bytes":1e309,"attempts":1}])",
      R"([{"remotePath":"p","blob":"b","bytes":1,"attempts":-1e400}])",
      "[" + deep + "]",
      deep,
      R"({"remotePath":"p"})",
      "[{\"remotePath\":\"\xff\",\"blob\":\"b\",\"bytes\":1,\"attempts\":1}]",
      std::string("[\0]", 3),
  };
  for (const auto& text : files) {
    // Cutting the text to 60 bytes keeps a failure on the 800000-byte input readable.
    EXPECT_FALSE(parse_entries(text).has_value()) << text.substr(0, 60);
    EXPECT_FALSE(parse_history(text).has_value()) << text.substr(0, 60);
  }
}

TEST(SyncOutboxTest, HistoryKeepsTheNewest500AndWritesThroughARename) {
  TempDir folder;
  SyncHistory history(folder / "sync-history.json");
  // A longer list read from disk stays whole until the next record.
  history.records.assign(503, record("old"));
  // The 503 old records and the new one make 504; the list is then cut to 500 with the newest in
  // front.
  append_history(history, record("newest"));
  ASSERT_EQ(history.records.size(), 500u);
  EXPECT_EQ(history.records.front().remotePath, "newest");
  auto reread = load_history(history.file);
  EXPECT_EQ(reread.size(), 500u);
  // The temporary file must be gone once the rename has put it in place.
  EXPECT_FALSE(std::filesystem::exists(folder / "sync-history.json.tmp"));
}

TEST(SyncOutboxTest, IndexWriteReplacesTheFileWhole) {
  TempDir folder;
  SyncOutbox outbox(folder / "outbox");
  std::filesystem::create_directories(outbox.blob_folder());
  // The old content is longer than the new, so writing over it without truncating would leave a
  // tail of x behind.
  write_file(outbox.index_path(), std::string(4096, 'x'));
  // The last value, 99, doesn't appear in the expected file: that field isn't persisted.
  ASSERT_TRUE(write_index(outbox, {OutboxEntry{"a b/é.png", "abc.bin", 7, 2, 99}}));
  EXPECT_EQ(read_file(outbox.index_path()),
            "[\n  {\n    \"remotePath\": \"a b/é.png\",\n    \"blob\": \"abc.bin\",\n    \"bytes\": 7,\n"
            "    \"attempts\": 2\n  }\n]");
  // With the folder gone the write has to report failure, not succeed silently.
  std::filesystem::remove_all(outbox.folder);
  EXPECT_FALSE(write_index(outbox, {}).has_value());
}

}  // namespace
