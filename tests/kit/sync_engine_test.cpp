// SPDX-License-Identifier: MIT
#include "velmora/sync_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>

#include "velmora/sync_credentials.hpp"
#include "test_support/sync_fakes.hpp"
#include "test_support/temp_dir.hpp"

namespace {

using namespace sync_test;
using se::SyncError;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

// Gives each test its own data folder, clock, fake server and credential store. Tests hold the
// engine in a local variable, so their reference to it goes before these members do.
class SyncEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)credentials->set_password("sync-user", "app-password");
    // The server stamps its calls with the engine's clock, so the gaps between uploads can be
    // compared with the retry delays.
    server->clock = clock;
  }

  // Reads the clock and server members at the time of the call. A test that replaces either one
  // must do so before it opens the engine, or the engine keeps the old object.
  se::EngineOptions options() {
    se::EngineOptions options;
    options.clock = clock;
    options.make_target = factory_for(server);
    return options;
  }
  // Opens on the same folder each time, so a second call after the first engine is gone acts as a
  // restart of the program.
  std::shared_ptr<se::SyncEngine> open_engine() { return se::open(data.path(), credentials, options()); }
  fs::path index_file() const { return data / "outbox/index.json"; }
  fs::path blobs() const { return data / "outbox/blobs"; }
  // Makes put_file fail while other operations, such as ensure_dir, still succeed. The lock is
  // needed because a flush thread may be using the handler, and the error is captured by value
  // because the handler outlives this call.
  void fail_every_upload(SyncError error) {
    std::lock_guard lock(server->mutex);
    server->respond = [error](const Call& call) -> se::SyncResult<void> {
      if (call.op == "put_file") return std::unexpected(error);
      return {};
    };
  }

  TempDir data;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(true);
  std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
  // Shared with the engine, so a test can change the password while the engine is open.
  std::shared_ptr<se::MemoryCredentialStore> credentials = std::make_shared<se::MemoryCredentialStore>();
};

TEST_F(SyncEngineTest, FirstOpenMakesBlobFolderAndEmptyIndexButNoHistory) {
  auto engine = open_engine();
  EXPECT_TRUE(fs::is_directory(blobs()));
  EXPECT_EQ(read_file(index_file()), "[]");
  // The history file appears with the first recorded outcome, not on opening.
  EXPECT_FALSE(fs::exists(data / "sync-history.json"));
  EXPECT_TRUE(engine->queued().empty());
  EXPECT_FALSE(engine->flush_running());
}

TEST_F(SyncEngineTest, OpenResumesEntriesWithBlobsAndRewritesIndex) {
  fs::create_directories(blobs());
  write_file(blobs() / "kept.bin", "kept bytes");
  // The first entry names a blob that does not exist and is dropped. The second has its keys in
  // another order plus an unknown one, and is still accepted.
  write_file(index_file(), R"([{"remotePath":"a/missing.png","blob":"gone.bin","bytes":3,"attempts":0},
    {"attempts":4,"bytes":10,"blob":"kept.bin","remotePath":"a/kept.png","extra":{"x":1}}])");
  auto engine = open_engine();
  auto queued = engine->queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].remote_path, "a/kept.png");
  EXPECT_EQ(queued[0].bytes, bytes_of("kept bytes"));
  EXPECT_EQ(queued[0].attempts, 0u);  // the stored 4 is not carried over
  // The rewritten index uses a fixed key order and loses the unknown key. It keeps the stored 4
  // although the queued task starts again at 0, so the file and the queue differ until the next
  // write.
  EXPECT_EQ(read_file(index_file()),
            "[\n  {\n    \"remotePath\": \"a/kept.png\",\n    \"blob\": \"kept.bin\",\n    \"bytes\": 10,\n"
            "    \"attempts\": 4\n  }\n]");
  EXPECT_FALSE(engine->flush_running());  // opening starts no thread
}

// One bad entry or broken JSON discards the whole index instead of the entry alone. The blob then
// belongs to nothing and is removed by the same open.
TEST_F(SyncEngineTest, UnusableIndexEmptiesTheOutbox) {
  const char* indexes[] = {
      R"([{"remotePath":"a.png","blob":"a.bin","bytes":1}])",  // attempts missing
      R"({"remotePath":"a.png"})",                              // not an array
      R"([{"remotePath":"a.png","blob":"a.bin","bytes":-1,"attempts":0}])",
      "[{",
  };
  for (const char* index : indexes) {
    TempDir folder;
    fs::create_directories(folder / "outbox/blobs");
    write_file(folder / "outbox/blobs/a.bin", "x");
    write_file(folder / "outbox/index.json", index);
    auto engine = se::open(folder.path(), credentials, options());
    EXPECT_TRUE(engine->queued().empty()) << index;
    EXPECT_EQ(read_file(folder / "outbox/index.json"), "[]") << index;
    EXPECT_FALSE(fs::exists(folder / "outbox/blobs/a.bin")) << "no entry names it any more";
  }
}

// A process killed during an enqueue leaves a staged ".part" file, or a blob
// whose entry never reached the index: the next open removes every file of
// the blob folder that no entry names, and nothing else.
TEST_F(SyncEngineTest, OpenRemovesFilesNoEntryNames) {
  // A folder inside the blob folder must survive, since the cleanup removes files only.
  fs::create_directories(blobs() / "a folder");
  write_file(blobs() / "kept.bin", "kept bytes");
  // A staged file goes even when its name begins with that of a kept blob, so names have to match
  // in full.
  write_file(blobs() / "kept.bin.7.part", "half");
  write_file(blobs() / "0123456789abcdef01234567.bin", "orphan");
  write_file(blobs() / "0123456789abcdef01234567.bin.9.part", "");
  write_file(data / "outbox/notes.txt", "outside the blob folder");
  write_file(index_file(), R"([{"remotePath":"a/kept.png","blob":"kept.bin","bytes":10,"attempts":1}])");
  auto engine = open_engine();
  ASSERT_EQ(engine->queued().size(), 1u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(blobs())) left.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a folder", "kept.bin"}));
  EXPECT_EQ(read_file(blobs() / "kept.bin"), "kept bytes");
  EXPECT_TRUE(fs::exists(data / "outbox/notes.txt"));
}

// Captures waiting for upload, the index and the history are the user's own:
// files 0600 in folders 0700.
TEST_F(SyncEngineTest, OutboxFilesAndFoldersArePrivate) {
  // This subfolder does not exist yet, so the engine has to create each level itself and the modes
  // checked are its own, not those of the temporary folder.
  const auto folder = data / "sync";
  auto engine = se::open(folder, credentials, options());
  ASSERT_TRUE(engine->enqueue(true, "Tarvio/a.png", bytes_of("png")));
  // Masking with perms::all leaves the nine permission bits, which compare directly with octal
  // values such as 0600.
  auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions() & fs::perms::all); };
  for (const char* sub : {"", "outbox", "outbox/blobs"}) EXPECT_EQ(mode(folder / sub), 0700u) << sub;
  EXPECT_EQ(mode(folder / "outbox/index.json"), 0600u);
  EXPECT_EQ(mode(folder / "outbox/blobs" / velmora::sync_outbox::blob_name("Tarvio/a.png")), 0600u);
  // An upload has to finish first, because until then there is no history file whose mode could be
  // checked.
  engine->ensure_flush_thread(good_settings());
  ASSERT_TRUE(engine->wait_until_idle(5s));
  EXPECT_EQ(mode(folder / "sync-history.json"), 0600u);
}

TEST_F(SyncEngineTest, BlobNamesLeavingTheBlobFolderAreDropped) {
  fs::create_directories(blobs());
  write_file(data / "outside.txt", "secret");
  write_file(blobs() / "ok.bin", "fine");
  // The first three names climb out of the folder, give an absolute path, and name the parent. The
  // first two point to an existing file of exactly 6 bytes, so neither a missing file nor a wrong
  // size can be the reason they are dropped.
  write_file(index_file(), R"([
    {"remotePath":"x/1.png","blob":"../../outside.txt","bytes":6,"attempts":0},
    {"remotePath":"x/2.png","blob":")" + (data / "outside.txt").string() + R"(","bytes":6,"attempts":0},
    {"remotePath":"x/3.png","blob":"..","bytes":0,"attempts":0},
    {"remotePath":"x/4.png","blob":"ok.bin","bytes":4,"attempts":0}])");
  auto engine = open_engine();
  auto queued = engine->queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].remote_path, "x/4.png");
  // The entries must leave the index too, not just the queue, because a finished upload deletes
  // the blob that its entry names.
  ASSERT_EQ(engine->outbox_entries().size(), 1u);

  // Uploading the kept entry deletes its own blob only.
  engine->ensure_flush_thread(good_settings());
  ASSERT_TRUE(engine->wait_until_idle(5s));
  EXPECT_EQ(read_file(data / "outside.txt"), "secret");
  EXPECT_FALSE(fs::exists(blobs() / "ok.bin"));
}

TEST_F(SyncEngineTest, DisabledEnqueueChangesNothing) {
  auto engine = open_engine();
  // The first argument is the enabled flag. With false the call answers false before it touches
  // the queue or the disk.
  EXPECT_FALSE(engine->enqueue(false, "Tarvio/2026-12-13/a.png", bytes_of("png")));
  EXPECT_TRUE(engine->queued().empty());
  EXPECT_EQ(read_file(index_file()), "[]");
  EXPECT_TRUE(fs::is_empty(blobs()));
}

TEST_F(SyncEngineTest, SamePathTwiceKeepsOneTaskAndOneEntryWithTheSecondBytes) {
  auto engine = open_engine();
  const std::string path = "Tarvio/2026-12-13/Screenshot-1.png";
  ASSERT_TRUE(engine->enqueue(true, path, bytes_of("first")));
  ASSERT_TRUE(engine->enqueue(true, path, bytes_of("second!")));
  auto queued = engine->queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].bytes, bytes_of("second!"));
  EXPECT_EQ(queued[0].attempts, 0u);
  // The blob name is derived from the remote path alone, so the second enqueue overwrites the
  // first one's file instead of adding another.
  std::string blob = velmora::sync_outbox::blob_name(path);
  EXPECT_EQ(read_file(blobs() / blob), "second!");
  EXPECT_EQ(read_file(index_file()), "[\n  {\n    \"remotePath\": \"" + path + "\",\n    \"blob\": \"" + blob +
                                         "\",\n    \"bytes\": 7,\n    \"attempts\": 0\n  }\n]");
  // A count of one also shows that no staged ".part" file stays behind after the two writes.
  EXPECT_EQ(std::distance(fs::directory_iterator(blobs()), fs::directory_iterator()), 1);
}

TEST_F(SyncEngineTest, OutboxFailureStillQueuesInMemory) {
  auto engine = open_engine();
  // With a plain file in place of the folder the blob cannot be written. The capture is still
  // accepted for upload in this run, but gets no index entry, since that would name a blob that is
  // not there.
  fs::remove_all(blobs());
  write_file(blobs(), "a file where the folder was");
  EXPECT_TRUE(engine->enqueue(true, "a/b.png", bytes_of("png")));
  EXPECT_EQ(engine->queued().size(), 1u);
  EXPECT_TRUE(engine->outbox_entries().empty());
}

TEST_F(SyncEngineTest, MemoryEngineUploadsWithoutFilesOrHistory) {
  TempDir cwd;
  auto engine = se::open_memory(credentials, options());
  EXPECT_FALSE(engine->keeps_files());
  ASSERT_TRUE(engine->enqueue(true, "a/b.png", bytes_of("png")));
  engine->ensure_flush_thread(good_settings());
  ASSERT_TRUE(engine->wait_until_idle(5s));
  EXPECT_EQ(server->files.at("a/b.png"), bytes_of("png"));
  // Without files there is no history, yet the summary of the last batch is still kept in memory.
  EXPECT_TRUE(engine->history().empty());
  EXPECT_EQ(engine->last()->uploaded, 1u);
}

TEST_F(SyncEngineTest, SuccessCleansOutboxWritesHistoryAndEnsuresEachFolderOnce) {
  auto engine = open_engine();
  // All three are queued before the thread starts, so one pass takes them together. That is why
  // the folder is ensured once and the summary counts 3.
  engine->enqueue(true, "Tarvio/2026-12-13/a.png", bytes_of("aa"));
  engine->enqueue(true, "Tarvio/2026-12-13/b.png", bytes_of("bbb"));
  engine->enqueue(true, "top.png", bytes_of("t"));
  engine->ensure_flush_thread(good_settings());
  ASSERT_TRUE(engine->wait_until_idle(5s));

  auto ensured = server->calls_of("ensure_dir");
  ASSERT_EQ(ensured.size(), 1u);  // none for the path without "/"
  EXPECT_EQ(ensured[0].arg, "Tarvio/2026-12-13");
  EXPECT_EQ(server->calls_of("put_file").size(), 3u);
  EXPECT_EQ(read_file(index_file()), "[]");
  EXPECT_TRUE(fs::is_empty(blobs()));
  EXPECT_EQ(*engine->last(), (se::BatchSummary{.uploaded = 3, .error = {}, .firstError = {}, .finishedAt = "2026-12-13 10:00:00"}));
  // History is written newest first: uploads run in queue order, a, b, top, and the file lists
  // them in reverse.
  EXPECT_EQ(read_file(data / "sync-history.json"),
            "[\n"
            "  {\n    \"remotePath\": \"top.png\",\n    \"bytes\": 1,\n    \"status\": \"success\",\n"
            "    \"attempts\": 1,\n    \"finalOutcome\": true,\n    \"finishedAt\": \"2026-12-13 10:00:00\"\n  },\n"
            "  {\n    \"remotePath\": \"Tarvio/2026-12-13/b.png\",\n    \"bytes\": 3,\n    \"status\": \"success\",\n"
            "    \"attempts\": 1,\n    \"finalOutcome\": true,\n    \"finishedAt\": \"2026-12-13 10:00:00\"\n  },\n"
            "  {\n    \"remotePath\": \"Tarvio/2026-12-13/a.png\",\n    \"bytes\": 2,\n    \"status\": \"success\",\n"
            "    \"attempts\": 1,\n    \"finalOutcome\": true,\n    \"finishedAt\": \"2026-12-13 10:00:00\"\n  }\n"
            "]");
}

// Follows one task through its whole life: five failed attempts, a dead letter that stays on disk,
// and a second engine that picks it up with a fresh count.
TEST_F(SyncEngineTest, FiveFailuresDeadLetterWithTheListedDelaysAndReopenResumes) {
  fail_every_upload(SyncError::server(503));
  {
    auto engine = open_engine();
    engine->enqueue(true, "Tarvio/d/x.png", bytes_of("xyz"));
    engine->ensure_flush_thread(good_settings());
    ASSERT_TRUE(engine->wait_until_idle(10s));

    auto puts = server->calls_of("put_file");
    ASSERT_EQ(puts.size(), 5u);
    // Four waits separate five attempts. The fifth failure schedules nothing and makes the task a
    // dead letter.
    const std::chrono::seconds waits[] = {1s, 5s, 30s, 120s};
    for (int i = 0; i < 4; ++i) {
      auto gap = puts[i + 1].at - puts[i].at;
      EXPECT_GE(gap, waits[i]) << "attempt " << i + 2;
      // The upper bound leaves room for the polling interval: a retry due at 5 s may start at the
      // next look, well before 6 s.
      EXPECT_LT(gap, waits[i] + 1s) << "an idle thread looks again every 500 ms";
    }
    // The four failures that led to a retry leave no record. Only the final outcome enters the
    // history, with the full count of 5.
    auto history = engine->history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].status, "failed");
    EXPECT_EQ(history[0].error, "sync_server_error: HTTP 503");
    EXPECT_EQ(history[0].attempts, 5u);
    // The finish time still reads 10:00:00 after 156 seconds of retry waits, so the date text does
    // not move with the time that paces the retries.
    EXPECT_EQ(*engine->last(), (se::BatchSummary{.failed = 1,
                                              .error = "sync_server_error: HTTP 503",
                                              .firstError = "sync_server_error: HTTP 503",
                                              .finishedAt = "2026-12-13 10:00:00"}));
    EXPECT_TRUE(engine->queued().empty());
    auto entries = engine->outbox_entries();
    ASSERT_EQ(entries.size(), 1u);
    // The index is updated when a retry is scheduled, which last happened after the fourth
    // failure. The entry and its blob stay so that a reopen or a manual retry can send the bytes.
    EXPECT_EQ(entries[0].attempts, 4u);  // the value of the last scheduled retry
    EXPECT_TRUE(fs::exists(blobs() / entries[0].blob));
  }
  {
    std::lock_guard lock(server->mutex);
    server->respond = nullptr;
  }
  // The first engine went out of scope with the block above, so this one has just the files to
  // work from.
  auto engine = open_engine();
  auto queued = engine->queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].attempts, 0u);
  EXPECT_EQ(engine->history().size(), 1u);  // read back from the file
  engine->ensure_flush_thread(good_settings());
  ASSERT_TRUE(engine->wait_until_idle(5s));
  auto history = engine->history();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].status, "success");
  EXPECT_EQ(history[0].attempts, 1u);
  EXPECT_EQ(server->files.at("Tarvio/d/x.png"), bytes_of("xyz"));
  EXPECT_EQ(read_file(index_file()), "[]");
}

TEST_F(SyncEngineTest, FailedEnsureDirFailsFirstTaskOnlyAndIsNotRepeatedInThePass) {
  {
    std::lock_guard lock(server->mutex);
    server->respond = [](const Call& call) -> se::SyncResult<void> {
      if (call.op == "ensure_dir") return std::unexpected(SyncError::server(409));
      return {};
    };
  }
  // With a clock that moves only on advance, the retry cannot come due by itself and the state
  // after the first pass can be examined. Fixture and server both get it before the engine opens.
  auto clock_frozen = std::make_shared<ManualClock>(false);
  clock = clock_frozen;
  server->clock = clock;
  auto engine = open_engine();
  engine->enqueue(true, "A/1.png", bytes_of("1"));
  engine->enqueue(true, "A/2.png", bytes_of("2"));
  engine->ensure_flush_thread(good_settings());
  // Waiting for idle would not work here, because the thread stays alive for the pending retry.
  // The first summary marks the end of the pass instead.
  ASSERT_TRUE(wait_until([&] { return engine->last().has_value(); }));
  EXPECT_EQ(server->calls_of("ensure_dir").size(), 1u);
  auto puts = server->calls_of("put_file");
  // The folder error is charged to the first task, which sends no file. The second task finds the
  // folder already tried in this pass and uploads without asking again.
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].arg, "A/2.png");
  auto queued = engine->queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].attempts, 1u);
  // The first retry delay is 1 s, and the frozen clock allows an exact comparison.
  EXPECT_EQ(queued[0].next_attempt, clock->now() + 1s);
  auto status = engine->status(good_settings());
  EXPECT_EQ(status.phase, se::SyncPhase::Syncing);
  EXPECT_EQ(status.pending, 1u);
  // Counts the pending tasks that have failed at least once, here the one with attempts 1.
  EXPECT_EQ(status.failedPending, 1u);
  {
    std::lock_guard lock(server->mutex);
    server->respond = nullptr;
  }
  clock_frozen->advance(1s);  // the retry's own pass ensures the folder again
  ASSERT_TRUE(engine->wait_until_idle(5s));
  // The record of folders already tried lasts for one pass, so a failure in an earlier pass does
  // not block a later one.
  EXPECT_EQ(server->calls_of("ensure_dir").size(), 2u);
}

TEST_F(SyncEngineTest, UnusableSettingsRequeueDueTasksAndEndTheThread) {
  auto no_password = std::make_shared<se::MemoryCredentialStore>();
  struct Case {
    const char* name;
    se::SyncSettings settings;
  };
  // Each row breaks one setting and keeps the other two usable. The user of three spaces counts as
  // missing.
  const Case cases[] = {
      {"disabled", {false, "https://dav.example.test", "sync-user", ""}},
      {"empty url", {true, "", "sync-user", ""}},
      {"blank user", {true, "https://dav.example.test", "   ", ""}},
  };
  for (const auto& c : cases) {
    TempDir folder;
    auto engine = se::open(folder.path(), credentials, options());
    engine->enqueue(true, "a/b.png", bytes_of("b"));
    engine->ensure_flush_thread(c.settings);
    // Idle is reached with a task still queued, so it speaks of the thread and not of an empty
    // queue. A pause is no batch either, hence no summary.
    ASSERT_TRUE(engine->wait_until_idle(5s)) << c.name;
    EXPECT_EQ(engine->queued().size(), 1u) << c.name;
    EXPECT_FALSE(engine->last().has_value()) << c.name;
  }
  // A target that cannot be built (no password stored) pauses the same way.
  se::EngineOptions real = options();
  // Without a factory the engine builds its own target from the settings and the stored password,
  // which this credential store does not have.
  real.make_target = nullptr;
  auto engine = se::open_memory(no_password, real);
  engine->enqueue(true, "a/b.png", bytes_of("b"));
  engine->ensure_flush_thread(good_settings());
  ASSERT_TRUE(engine->wait_until_idle(5s));
  EXPECT_EQ(engine->queued().size(), 1u);
  EXPECT_TRUE(server->calls_of("put_file").empty());
}

TEST_F(SyncEngineTest, CaptureQueuedWhileThreadPausesIsPickedUpWithTheNewerSettings) {
  Gate building;
  {
    std::lock_guard lock(server->mutex);
    // The first build blocks at the gate and then fails, and later builds succeed. This holds the
    // flush thread at the point just before it gives up.
    server->on_build = [&]() -> se::SyncResult<void> {
      if (server->builds == 1) {
        building.wait();
        return std::unexpected(SyncError::not_configured());
      }
      return {};
    };
  }
  auto engine = open_engine();
  engine->enqueue(true, "a/1.png", bytes_of("1"));
  engine->ensure_flush_thread(good_settings());
  ASSERT_TRUE(building.wait_for_waiter(5s));
  // The thread is about to stop on its failed target; a new capture arrives.
  engine->enqueue(true, "a/2.png", bytes_of("2"));
  // The old thread is still running, so this call must not be lost: its settings have to lead to
  // another pass, or both captures would stay queued.
  engine->ensure_flush_thread(good_settings());
  building.open();
  ASSERT_TRUE(engine->wait_until_idle(5s));
  EXPECT_TRUE(engine->queued().empty());
  EXPECT_EQ(server->files.size(), 2u);
}

TEST_F(SyncEngineTest, ConcurrentEnqueuesRunOneFlushThreadAndStrandNothing) {
  auto engine = open_engine();
  constexpr int kThreads = 6;
  constexpr int kEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The number t * kEach + i runs from 0 to 239 without repeats, so no capture replaces
        // another, while t % 2 spreads them over two folders.
        engine->enqueue(true, fmt::format("d{}/{}.png", t % 2, t * kEach + i), bytes_of("x"));
        // Calling this after each enqueue makes it race with a flush thread that is just ending,
        // the moment at which a task could be left behind.
        engine->ensure_flush_thread(good_settings());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(engine->wait_until_idle(10s));
  EXPECT_TRUE(engine->queued().empty());
  EXPECT_EQ(server->files.size(), std::size_t{kThreads * kEach});
  // At no time were two calls active at the server, so the 240 requests to start a flush never led
  // to uploads side by side.
  EXPECT_EQ(server->max_active, 1);
  EXPECT_EQ(read_file(index_file()), "[]");
  EXPECT_EQ(engine->history().size(), std::size_t{kThreads * kEach});
}

TEST_F(SyncEngineTest, OlderUploadFinishingAfterARequeueKeepsTheNewerEntryAndBlob) {
  // Declared before the engine because the server's handler refers to it. Waiting for a waiter
  // proves that the upload has started, and opening the gate lets it finish.
  Gate first_put;
  std::atomic<int> puts{0};
  {
    std::lock_guard lock(server->mutex);
    server->respond = [&](const Call& call) -> se::SyncResult<void> {
      // The counter is touched for put_file only, thanks to the short circuit, so a preceding
      // ensure_dir does not use up the first slot.
      if (call.op == "put_file" && puts++ == 0) first_put.wait();
      return {};
    };
  }
  auto engine = open_engine();
  const std::string path = "a/same.png";
  engine->enqueue(true, path, bytes_of("old"));
  engine->ensure_flush_thread(good_settings());
  ASSERT_TRUE(first_put.wait_for_waiter(5s));
  engine->enqueue(true, path, bytes_of("newer"));  // while "old" is in flight
  std::string blob = velmora::sync_outbox::blob_name(path);
  // Both versions share one blob name, so the newer bytes are already in the file while the old
  // upload runs. Its success must therefore leave the file and the entry alone.
  EXPECT_EQ(read_file(blobs() / blob), "newer");
  first_put.open();
  ASSERT_TRUE(engine->wait_until_idle(5s));
  EXPECT_EQ(server->calls_of("put_file").size(), 2u);
  EXPECT_EQ(server->files.at(path), bytes_of("newer"));
  EXPECT_EQ(read_file(index_file()), "[]");
  EXPECT_FALSE(fs::exists(blobs() / blob));
}

TEST_F(SyncEngineTest, OlderUploadSuccessLeavesNewerEntryUntilItsOwnUpload) {
  Gate first_put;
  // Holds the second upload as well, which stops the engine between the two and lets the disk be
  // examined after the old success.
  Gate second_put;
  std::atomic<int> puts{0};
  {
    std::lock_guard lock(server->mutex);
    server->respond = [&](const Call& call) -> se::SyncResult<void> {
      if (call.op != "put_file") return {};
      if (puts++ == 0) {
        first_put.wait();
      } else {
        second_put.wait();
      }
      return {};
    };
  }
  auto engine = open_engine();
  const std::string path = "a/same.png";
  engine->enqueue(true, path, bytes_of("old"));
  engine->ensure_flush_thread(good_settings());
  ASSERT_TRUE(first_put.wait_for_waiter(5s));
  engine->enqueue(true, path, bytes_of("newer"));
  first_put.open();
  ASSERT_TRUE(second_put.wait_for_waiter(5s));
  // The old upload is done; the newer one is in flight and still on disk.
  auto entries = engine->outbox_entries();
  ASSERT_EQ(entries.size(), 1u);
  // The entry describes "newer" with its 5 bytes, so finishing the 3 bytes of "old" did not remove
  // it.
  EXPECT_EQ(entries[0].bytes, 5u);
  EXPECT_EQ(read_file(blobs() / entries[0].blob), "newer");
  second_put.open();
  ASSERT_TRUE(engine->wait_until_idle(5s));
  EXPECT_TRUE(engine->outbox_entries().empty());
}

// The first upload of the path is held in flight; the path is queued again
// meanwhile with newer bytes, uploaded by the flush thread or by a "Sync now"
// batch while the old upload still hangs. Whether the old upload then fails
// or lands, the newer bytes are the last to reach the server, and the old
// ones are never retried over them.
TEST_F(SyncEngineTest, TheNewerBytesOfAPathReachTheServerLast) {
  for (bool old_fails : {true, false}) {
    for (bool newer_by_batch : {false, true}) {
      SCOPED_TRACE(std::string(old_fails ? "old upload fails" : "old upload lands") +
                   (newer_by_batch ? ", newer bytes by a batch" : ", newer bytes by the flush thread"));
      // Folder, server, gate and counter are new in each of the four rounds, so the exact counts
      // below cover one round only.
      TempDir folder;
      auto dav = std::make_shared<FakeServer>();
      dav->clock = clock;
      Gate first_put;
      std::atomic<int> puts{0};
      dav->respond = [&](const Call& call) -> se::SyncResult<void> {
        // Anything except the first put_file succeeds at once. That one waits at the gate and then
        // fails or lands as the round demands.
        if (call.op != "put_file" || puts++ != 0) return {};
        first_put.wait();
        if (old_fails) return std::unexpected(SyncError::network("connection reset"));
        return {};
      };
      auto engine_options = options();
      engine_options.make_target = factory_for(dav);
      auto engine = se::open(folder.path(), credentials, engine_options);
      const std::string path = "Tarvio/2026-12-13/same.png";
      engine->enqueue(true, path, bytes_of("old"));
      engine->ensure_flush_thread(good_settings());
      ASSERT_TRUE(first_put.wait_for_waiter(5s));
      engine->enqueue(true, path, bytes_of("newer"));
      // Declared outside the branch because the future from std::async waits in its destructor.
      // Ending its life before the gate opens would block the test, as the batch itself waits for
      // the old upload.
      std::future<std::expected<se::BatchSummary, std::string>> batch;
      if (newer_by_batch) {
        batch = std::async(std::launch::async, [&] { return engine->upload_all(good_settings()); });
        // An empty queue shows that the batch has taken the newer task, so the old upload is
        // released only after both are under way.
        ASSERT_TRUE(test_support::wait_until([&] { return engine->queued().empty(); }, 5s));
        // The batch waits for the old upload to land before it sends.
        EXPECT_EQ(batch.wait_for(200ms), std::future_status::timeout);
      }
      first_put.open();
      if (newer_by_batch) {
        EXPECT_EQ(batch.get()->uploaded, 1u);
      }
      ASSERT_TRUE(engine->wait_until_idle(10s));

      EXPECT_EQ(dav->files.at(path), bytes_of("newer"));
      auto puts_made = dav->calls_of("put_file");
      ASSERT_EQ(puts_made.size(), 2u) << "the old bytes went up again";
      auto history = engine->history();
      // An old upload that fails after being replaced is neither retried nor recorded, which
      // leaves one history entry. If it lands, both successes are recorded.
      ASSERT_EQ(history.size(), old_fails ? 1u : 2u);
      EXPECT_EQ(history[0].status, "success");
      EXPECT_TRUE(engine->queued().empty());
      EXPECT_TRUE(engine->outbox_entries().empty());
    }
  }
}

TEST_F(SyncEngineTest, BackgroundEnqueuesKeepTheirOrderAndStartTheFlushThread) {
  auto engine = open_engine();
  const std::string path = "Tarvio/2026-12-13/a.png";
  // The settings are passed along with the capture, and disabled ones drop it without a trace in
  // the queue or the index.
  engine->enqueue_in_background({false, "", "", ""}, path, bytes_of("off"));
  EXPECT_TRUE(engine->wait_for_background_enqueues(1s));
  EXPECT_TRUE(engine->queued().empty());
  EXPECT_EQ(read_file(index_file()), "[]");

  for (const char* bytes : {"first", "second", "third"}) {
    engine->enqueue_in_background(good_settings(), path, bytes_of(bytes));
  }
  engine->enqueue_in_background(good_settings(), "Tarvio/2026-12-13/b.png", bytes_of("b"));
  // This wait has to come first: the flush thread is started by the background work, so the engine
  // could look idle before the captures are even queued.
  ASSERT_TRUE(engine->wait_for_background_enqueues(5s));
  ASSERT_TRUE(engine->wait_until_idle(5s));
  // Earlier versions may be replaced before they are sent, so the test checks the final content
  // and not the number of uploads.
  EXPECT_EQ(server->files.at(path), bytes_of("third"));
  EXPECT_EQ(server->files.at("Tarvio/2026-12-13/b.png"), bytes_of("b"));
  EXPECT_TRUE(engine->outbox_entries().empty());
}

TEST_F(SyncEngineTest, UploadAllTakesWaitingTasksAndReportsDeadLetters) {
  auto engine = open_engine();
  auto settings = good_settings();
  EXPECT_EQ(engine->upload_all({false, "", "", ""}).error(), "sync_disabled");

  auto empty = engine->upload_all(settings);
  // A batch that finds nothing to do still returns a summary with its finish time, but does not
  // store it as the last one.
  EXPECT_EQ(*empty, (se::BatchSummary{.error = {}, .firstError = {}, .finishedAt = "2026-12-13 10:00:00"}));
  EXPECT_FALSE(engine->last().has_value());

  // A task waiting for its fifth attempt is taken at once and dead-lettered.
  engine->enqueue(true, "a/late.png", bytes_of("l"));
  engine->enqueue(true, "a/ok.png", bytes_of("o"));
  fail_every_upload(SyncError::auth_failed());
  auto tasks = engine->queued();
  (void)engine->upload_all({true, "", "u", ""});  // validation fails: all go back
  // Both tasks count as failed in the summary although they return to the queue. This does not use
  // up an attempt, as the count of five below shows.
  EXPECT_EQ(engine->last()->failed, 2u);
  EXPECT_EQ(engine->last()->error, "sync_invalid_url: server url is empty");
  EXPECT_EQ(engine->last()->firstError, engine->last()->error);
  ASSERT_EQ(engine->queued().size(), 2u);
  // Failures that are only scheduled for retry count as neither uploaded nor
  // failed, but the batch still names the first one.
  for (int i = 0; i < 3; ++i) {
    auto refused = engine->upload_all(settings);
    EXPECT_EQ(refused->failed, 0u);
    EXPECT_FALSE(refused->error.has_value());
    EXPECT_EQ(refused->firstError, "sync_auth_failed");
    EXPECT_EQ(engine->last(), refused) << "last holds every batch that took a task";
  }
  {
    std::lock_guard lock(server->mutex);
    server->respond = [](const Call& call) -> se::SyncResult<void> {
      if (call.arg == "a/late.png") return std::unexpected(SyncError::auth_failed());
      return {};
    };
  }
  auto batch = engine->upload_all(settings);
  EXPECT_EQ(batch->uploaded, 1u);
  EXPECT_EQ(batch->failed, 0u);  // late.png failed its fourth time: retry scheduled
  EXPECT_EQ(batch->firstError, "sync_auth_failed");
  batch = engine->upload_all(settings);
  // The error field is filled now because a task failed for good. In the earlier rounds only
  // firstError was.
  EXPECT_EQ(*batch, (se::BatchSummary{.failed = 1,
                                  .error = "sync_auth_failed",
                                  .firstError = "sync_auth_failed",
                                  .finishedAt = "2026-12-13 10:00:00"}));
  EXPECT_EQ(*engine->last(), *batch);
  EXPECT_TRUE(engine->queued().empty());
}

TEST_F(SyncEngineTest, StatusPhases) {
  auto engine = open_engine();
  auto settings = good_settings();
  EXPECT_EQ(engine->status({false, "", "", ""}).phase, se::SyncPhase::Disabled);
  // A URL with an unsupported scheme counts as not configured, the same phase as a missing
  // password.
  EXPECT_EQ(engine->status({true, "ftp://x", "sync-user", ""}).phase, se::SyncPhase::NotConfigured);
  auto idle = engine->status(settings);
  EXPECT_EQ(idle.phase, se::SyncPhase::Idle);
  EXPECT_TRUE(idle.hasPassword);
  EXPECT_FALSE(idle.last.has_value());
  (void)credentials->set_password("sync-user", "");
  // The password is read again for each status, and an empty one counts as none.
  auto empty_password = engine->status(settings);
  EXPECT_EQ(empty_password.phase, se::SyncPhase::NotConfigured);
  EXPECT_FALSE(empty_password.hasPassword);
  (void)credentials->set_password("sync-user", "pw");
  engine->enqueue(true, "a.png", bytes_of("a"));
  // A queued task is enough for the syncing phase, even though no flush thread was started.
  auto syncing = engine->status(settings);
  EXPECT_EQ(syncing.phase, se::SyncPhase::Syncing);
  EXPECT_EQ(syncing.pending, 1u);
  EXPECT_EQ(syncing.failedPending, 0u);
}

TEST_F(SyncEngineTest, RetryQueuesADeadLetterAgain) {
  fail_every_upload(SyncError::not_found());
  auto engine = open_engine();
  engine->enqueue(true, "a/x.png", bytes_of("x"));
  engine->ensure_flush_thread(good_settings());
  ASSERT_TRUE(engine->wait_until_idle(10s));
  // The dead letter has left the queue, so its index entry and blob are what retry works from.
  ASSERT_EQ(engine->outbox_entries().at(0).attempts, 4u);

  // An unknown path and disabled settings both answer false and leave the queue as it was.
  EXPECT_FALSE(engine->retry(good_settings(), "a/other.png"));
  EXPECT_FALSE(engine->retry({false, "", "", ""}, "a/x.png"));
  EXPECT_TRUE(engine->queued().empty());
  {
    std::lock_guard lock(server->mutex);
    server->respond = nullptr;
  }
  // Retry starts the flush thread itself, so no separate call is needed before waiting.
  EXPECT_TRUE(engine->retry(good_settings(), "a/x.png"));
  ASSERT_TRUE(engine->wait_until_idle(5s));
  auto history = engine->history();
  // The earlier failure stays in the history, and the new success is placed before it.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].status, "success");
  EXPECT_EQ(history[1].status, "failed");
  EXPECT_TRUE(engine->outbox_entries().empty());

  auto memory = se::open_memory(credentials, options());
  // An engine without files has no outbox entry to take the bytes from.
  EXPECT_FALSE(memory->retry(good_settings(), "a/x.png"));
}

TEST_F(SyncEngineTest, RetryOfAMissingBlobAnswersFalse) {
  auto engine = open_engine();
  engine->enqueue(true, "a/x.png", bytes_of("x"));
  // The index still names the blob and the task is still in memory, but retry reads the bytes from
  // disk and answers false when they are gone.
  fs::remove(blobs() / velmora::sync_outbox::blob_name("a/x.png"));
  EXPECT_FALSE(engine->retry(good_settings(), "a/x.png"));
}

}  // namespace
