// SPDX-License-Identifier: MIT
// The sync commands through the application's command table, on an engine
// with a scripted WebDAV target and a memory credential store.
#include "sync/sync_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/lib.hpp"
#include "command_call.hpp"
#include "core/state.hpp"
#include "platform/fake/data_protection_fake.hpp"
#include "core/upload_queue.hpp"
#include "platform/fake/fake_app.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/loopback_http_server.hpp"
#include "test_support/process_log.hpp"
#include "test_support/sync_fakes.hpp"
#include "test_support/temp_dir.hpp"
#include "velmora/sync_credentials.hpp"

namespace {

using namespace sync_test;
using nlohmann::json;
using ordered = nlohmann::ordered_json;
using se::SyncError;

constexpr const char* kStamp = "2026-12-13 10:00:00";

// Sets up a complete sync engine whose clock, server and credentials the tests control, and
// registers it with the settings in the fake application. Commands then find their state as they
// do in the program, while the tests keep pointers to the same objects to change conditions and
// inspect results.
class SyncCommands : public ::testing::Test {
 protected:
  SyncCommands() {
    // The server and the engine share one clock, so advancing it moves time for both.
    server->clock = clock;
    (void)credentials->set_password("sync-user", "app-password");
    // These are the working settings. The application gets its own copy, so a test can change that
    // with set_sync and later return to this one.
    settings.sync = {true, "https://dav.example.test/remote.php/webdav", "sync-user", "Tarvio"};
    app.states().manage(std::shared_ptr<tarvio::core::state::AppState>(
        new tarvio::core::state::AppState{dir / "config.json", {}, settings}));
    se::EngineOptions options;
    // The lambda owns the scripted factory, so it stays usable after this constructor returns.
    options.clock = clock;
    // Scripted targets, built after the checks build_target makes.
    options.make_target = [scripted = factory_for(server)](se::CredentialStore& store, const se::SyncSettings& sync,
                                                          const se::TargetOptions& target_options)
        -> se::SyncResult<std::unique_ptr<se::SyncTarget>> {
      // The order decides which error a batch reports: a bad address comes before a missing
      // password. An empty URL therefore gives sync_invalid_url even if no password is stored.
      if (auto valid = se::validate_config(sync); !valid) return std::unexpected(valid.error());
      auto password = store.get_password(sync.username);
      // There are two layers to check: the lookup itself may fail, or it may succeed and find no
      // entry. Both are reported as not configured.
      if (!password || !password->has_value()) return std::unexpected(SyncError::not_configured());
      return scripted(store, sync, target_options);
    };
    engine = se::open(dir / "sync", credentials, options);
    // The holder shares the engine with the fixture, so tests can call the engine directly and see
    // what the commands did to it.
    app.states().manage(std::make_shared<tarvio::core::upload_queue::SyncStateHolder>(engine));
  }

  // Changes the application's settings rather than the fixture's copy, under the same mutex that
  // guards them in the application state.
  void set_sync(tarvio::core::config::SyncConfig sync) {
    auto& state = app.states().state<tarvio::core::state::AppState>();
    std::lock_guard lock(state.settings_mutex);
    state.settings.sync = std::move(sync);
  }
  // Uploads can run on other threads, so the responder is exchanged under the server's mutex.
  // Passing nullptr removes the script, after which operations succeed again.
  void respond(std::function<se::SyncResult<void>(const Call&)> answer) {
    std::lock_guard lock(server->mutex);
    server->respond = std::move(answer);
  }

  using Reply = platform::Reply;
  Reply call(std::string name, json args = json::object()) {
    return tarvio::test::call_command(app, loop, std::move(name), std::move(args));
  }
  // Returns the serialised answer, so comparisons also cover the order of members and whether an
  // absent value is left out or written as null. A failed command is reported here with its error
  // text.
  std::string answer(std::string name, json args = json::object()) {
    auto reply = call(std::move(name), std::move(args));
    EXPECT_TRUE(reply.ok) << reply.error;
    return reply.value.dump();
  }

  // Declared first and so destroyed last: the folder outlives the application and the engine that
  // keep files in it.
  test_support::TempDir dir;
  platform::fake::FakeMainLoop loop;
  platform::fake::FakeApp app;
  tarvio::core::config::Settings settings;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(true);
  std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
  std::shared_ptr<se::MemoryCredentialStore> credentials = std::make_shared<se::MemoryCredentialStore>();
  std::shared_ptr<se::SyncEngine> engine;
};

// The phase is decided in steps: sync switched off comes first, then a missing password, then
// whether anything is queued. The configuration is echoed as stored, with its spaces and slash,
// since trimming belongs to its use and not to the status.
TEST_F(SyncCommands, StatusShapesFollowThePhaseThePasswordAndTheLastBatch) {
  set_sync({false, " https://dav.example.test ", "sync-user", " Shots/ "});
  EXPECT_EQ(answer("sync_status"),
            R"({"phase":{"phase":"disabled"},"config":{"enabled":false,"serverUrl":" https://dav.example.test ",)"
            R"("username":"sync-user","remoteDir":" Shots/ "},"hasPassword":true,"failedPending":0})");

  set_sync(settings.sync);
  (void)credentials->set_password("sync-user", "");
  // An empty stored password counts as none, the same as a deleted entry.
  EXPECT_EQ(ordered::parse(answer("sync_status"))["phase"].dump(), R"({"phase":"notConfigured"})");
  EXPECT_EQ(ordered::parse(answer("sync_status"))["hasPassword"], false);
  (void)credentials->delete_password("sync-user");
  EXPECT_EQ(ordered::parse(answer("sync_status"))["hasPassword"], false);

  (void)credentials->set_password("sync-user", "app-password");
  EXPECT_EQ(ordered::parse(answer("sync_status"))["phase"].dump(), R"({"phase":"idle"})");
  // Queuing alone does not start an upload in this test, so the pending count stays at 1 until the
  // sync command runs.
  ASSERT_TRUE(engine->enqueue(true, "Tarvio/2026-12-13/a.png", bytes_of("png")));
  EXPECT_EQ(ordered::parse(answer("sync_status"))["phase"].dump(), R"({"phase":"syncing","pending":1})");

  // The batch answer leaves out error members that have no value, while the status below writes
  // them as null. The two shapes differ and are both compared exactly.
  EXPECT_EQ(answer("sync"), R"({"uploaded":1,"skipped":0,"failed":0,"finishedAt":"2026-12-13 10:00:00"})");
  EXPECT_EQ(answer("sync_status"),
            R"({"phase":{"phase":"idle"},"last":{"uploaded":1,"skipped":0,"failed":0,"error":null,"firstError":null,)"
            R"("finishedAt":"2026-12-13 10:00:00"},"config":{"enabled":true,)"
            R"("serverUrl":"https://dav.example.test/remote.php/webdav","username":"sync-user","remoteDir":"Tarvio"},)"
            R"("hasPassword":true,"failedPending":0})");
}

// Disabled sync makes the command itself fail. A bad address or a missing password still gives a
// successful reply that carries the error in its body. In these cases the queued tasks stay for a
// later batch.
TEST_F(SyncCommands, SyncAnswersForDisabledEmptyAndInvalidSettings) {
  ASSERT_TRUE(engine->enqueue(true, "Tarvio/2026-12-13/a.png", bytes_of("a")));
  ASSERT_TRUE(engine->enqueue(true, "Tarvio/2026-12-13/b.png", bytes_of("b")));

  set_sync({false, settings.sync.serverUrl, "sync-user", "Tarvio"});
  auto disabled = call("sync", json::object());
  EXPECT_FALSE(disabled.ok);
  EXPECT_EQ(disabled.error, "sync_disabled");
  EXPECT_EQ(engine->queued().size(), 2u) << "a refused batch leaves the queue alone";

  set_sync({true, "", "sync-user", "Tarvio"});
  // No target could be built, so both queued tasks count as failed although no upload was tried.
  // They remain queued, as the next check shows.
  EXPECT_EQ(answer("sync"), R"({"uploaded":0,"skipped":0,"failed":2,"error":"sync_invalid_url: server url is empty",)"
                            R"("firstError":"sync_invalid_url: server url is empty","finishedAt":"2026-12-13 10:00:00"})");
  EXPECT_EQ(engine->queued().size(), 2u);
  EXPECT_EQ(ordered::parse(answer("sync_status"))["last"]["error"], "sync_invalid_url: server url is empty");

  set_sync(settings.sync);
  (void)credentials->delete_password("sync-user");
  EXPECT_EQ(ordered::parse(answer("sync"))["error"], "sync_not_configured");
  EXPECT_EQ(engine->queued().size(), 2u);

  (void)credentials->set_password("sync-user", "app-password");
  // The two tasks queued at the start have survived three unsuccessful batches and now go up
  // together.
  EXPECT_EQ(ordered::parse(answer("sync"))["uploaded"], 2);
  EXPECT_EQ(answer("sync", nullptr), R"({"uploaded":0,"skipped":0,"failed":0,"finishedAt":"2026-12-13 10:00:00"})")
      << "nothing queued: no error member, and the arguments are not read";
  EXPECT_EQ(ordered::parse(answer("sync_status"))["last"]["uploaded"], 2) << "an empty batch keeps the last summary";
}

// A first failure is retried later and counts as neither uploaded nor failed;
// the answer and the status's last batch still name it.
TEST_F(SyncCommands, AFirstFailureIsRetriedLaterAndNamedInTheAnswer) {
  struct Case {
    SyncError refusal;
    const char* code;
  };
  // Both rounds start with an empty queue, because each ends with a batch that uploads the task.
  for (const auto& [refusal, code] : {Case{SyncError::auth_failed(), "sync_auth_failed"},
                                      Case{SyncError::server(507), "sync_server_error: HTTP 507"}}) {
    SCOPED_TRACE(code);
    // The refusal is captured by value, since the server keeps the responder beyond this
    // statement. Only put_file fails; the other operations succeed, so the error can only come
    // from the upload itself.
    respond([refusal](const Call& call) -> se::SyncResult<void> {
      if (call.op == "put_file") return std::unexpected(refusal);
      return {};
    });
    ASSERT_TRUE(engine->enqueue(true, "Tarvio/2026-12-13/a.png", bytes_of("a")));
    EXPECT_EQ(answer("sync"), fmt::format(R"({{"uploaded":0,"skipped":0,"failed":0,"firstError":"{}",)"
                                          R"("finishedAt":"2026-12-13 10:00:00"}})",
                                          code));
    auto queued = engine->queued();
    ASSERT_EQ(queued.size(), 1u);
    // The task is still queued after one attempt. That is why it shows as pending and in
    // failedPending, while the batch's own failed count stays 0.
    EXPECT_EQ(queued[0].attempts, 1u);
    auto status = ordered::parse(answer("sync_status"));
    EXPECT_EQ(status["failedPending"], 1);
    EXPECT_EQ(status["phase"].dump(), R"({"phase":"syncing","pending":1})");
    EXPECT_EQ(status["last"]["error"], nullptr);
    EXPECT_EQ(status["last"]["firstError"], code);
    respond(nullptr);
    // A batch also takes a task that is waiting for its retry, so the test need not move the clock
    // first.
    EXPECT_EQ(answer("sync"), R"({"uploaded":1,"skipped":0,"failed":0,"finishedAt":"2026-12-13 10:00:00"})");
  }
}

// Follows one task until its attempts are used up, then retries it by its remote path. The failed
// record and the later success are separate history entries.
TEST_F(SyncCommands, HistoryAndRetryOfADeadLetter) {
  respond([](const Call& call) -> se::SyncResult<void> {
    if (call.op == "put_file") return std::unexpected(SyncError::not_found());
    return {};
  });
  const std::string path = "Tarvio/2026-12-13/x.png";
  ASSERT_TRUE(engine->enqueue(true, path, bytes_of("x")));
  // The background flush makes the repeated attempts here. The sync command would make just one,
  // as the test above shows.
  engine->ensure_flush_thread(tarvio::sync::engine_settings(settings.sync));
  ASSERT_TRUE(engine->wait_until_idle(10s));
  // The record is written when the task is given up, after five attempts, with finalOutcome true.
  EXPECT_EQ(answer("sync_history"), R"([{"remotePath":"Tarvio/2026-12-13/x.png","bytes":1,"status":"failed",)"
                                    R"("error":"sync_not_found","attempts":5,"finalOutcome":true,)"
                                    R"("finishedAt":"2026-12-13 10:00:00"}])");

  auto missing = call("sync_retry", json::object());
  EXPECT_EQ(missing.error,
            "invalid args `remotePath` for command `sync_retry`: command sync_retry missing required key remotePath");
  EXPECT_FALSE(call("sync_retry", {{"remotePath", 7}}).ok);
  // An unknown path is not an error. The answer false says that there was nothing to retry, while
  // a missing or wrongly typed argument makes the command fail.
  EXPECT_EQ(answer("sync_retry", {{"remotePath", "Tarvio/2026-12-13/other.png"}}), "false");
  EXPECT_EQ(answer("sync_retry", {{"remotePath", "tarvio/2026-12-13/x.png"}}), "false") << "matched byte for byte";

  // The script is removed before the retry, so that the first new attempt can succeed.
  respond(nullptr);
  EXPECT_EQ(answer("sync_retry", {{"remotePath", path}}), "true");
  ASSERT_TRUE(engine->wait_until_idle(10s));
  auto history = ordered::parse(answer("sync_history"));
  ASSERT_EQ(history.size(), 2u);
  // The newest entry comes first. Its attempts value of 1 shows that a retry starts counting
  // afresh instead of going on from five.
  EXPECT_EQ(history[0].dump(), R"({"remotePath":"Tarvio/2026-12-13/x.png","bytes":1,"status":"success",)"
                               R"("attempts":1,"finalOutcome":true,"finishedAt":"2026-12-13 10:00:00"})");
  EXPECT_EQ(history[1]["status"], "failed") << "the dead letter stays in the history";
  EXPECT_EQ(server->files.at(path), bytes_of("x"));
}

TEST_F(SyncCommands, TestConnectionNeedsNoEnabledFlagAndAnswersTheCodeText) {
  // The settings are switched off but otherwise complete, so a user can check a connection before
  // turning sync on.
  set_sync({false, settings.sync.serverUrl, "sync-user", "Tarvio"});
  EXPECT_EQ(answer("sync_test_connection"), "null");
  EXPECT_EQ(server->calls_of("stat").size(), 1u);
  // Refuses any operation, so the result does not depend on which request the connection test
  // makes.
  respond([](const Call&) -> se::SyncResult<void> { return std::unexpected(SyncError::auth_failed()); });
  EXPECT_EQ(call("sync_test_connection").error, "sync_auth_failed");
}

TEST_F(SyncCommands, SetPasswordStoresAndDeletesUnderTheStoredUserName) {
  test_support::EnvGuard env;
  env.unset("E2E");
  // The command and the store opened below have to use the same service name, or the test would
  // look for the password in the wrong place. The fixture's memory store takes no part in this.
  env.set("SYNC_KEYRING_SERVICE", "tarvio.commands-test");
  auto system = platform::create_system_credential_store("tarvio.commands-test");

  // White space is trimmed only to decide whether a name is present. A name that has other
  // characters is used as stored, as " sync-user" shows below.
  set_sync({true, settings.sync.serverUrl, " \t ", "Tarvio"});
  EXPECT_EQ(call("sync_set_password", {{"password", "pw"}}).error, "sync_username_missing");
  EXPECT_FALSE(call("sync_set_password", json::object()).ok);

  set_sync({true, settings.sync.serverUrl, " sync-user", "Tarvio"});
  EXPECT_EQ(answer("sync_set_password", {{"password", "pässword"}}), "null");
  EXPECT_EQ(*system->get_password(" sync-user"), "pässword") << "the user name as stored, untrimmed";
  // An empty password means deletion, so no entry is left rather than an entry with empty text.
  EXPECT_EQ(answer("sync_set_password", {{"password", ""}}), "null");
  EXPECT_EQ(*system->get_password(" sync-user"), std::nullopt);
  EXPECT_EQ(answer("sync_set_password", {{"password", ""}}), "null") << "deleting a missing entry";
}

// The account name was mistyped and its password stored; once the right name
// is saved and a password stored for it, the mistyped one's is gone. Clearing
// a password leaves other accounts alone.
TEST_F(SyncCommands, StoringForANewAccountNameRemovesTheOldNamesPassword) {
  test_support::EnvGuard env;
  env.unset("E2E");
  env.set("SYNC_KEYRING_SERVICE", "tarvio.rename-test");
  auto system = platform::create_system_credential_store("tarvio.rename-test");

  set_sync({true, settings.sync.serverUrl, "sync-usr", "Tarvio"});
  EXPECT_EQ(answer("sync_set_password", {{"password", "pw"}}), "null");
  set_sync({true, settings.sync.serverUrl, "sync-user", "Tarvio"});
  // The clear comes before the new password is stored. This shows that changing the name and
  // clearing do not remove the old entry; only storing a non-empty password does.
  EXPECT_EQ(answer("sync_set_password", {{"password", ""}}), "null");
  EXPECT_EQ(*system->get_password("sync-usr"), "pw") << "a clear removes nothing else";
  EXPECT_EQ(answer("sync_set_password", {{"password", "pw2"}}), "null");
  EXPECT_EQ(*system->get_password("sync-user"), "pw2");
  EXPECT_EQ(*system->get_password("sync-usr"), std::nullopt);
}

TEST_F(SyncCommands, HistoryOfTheMemoryOnlyEngineIsEmpty) {
  // Replaces the engine in the registered holder. The command must take it from there when it is
  // called, and the fixture's own pointer still names the old engine.
  app.states().state<tarvio::core::upload_queue::SyncStateHolder>().engine = se::open_memory(credentials);
  EXPECT_EQ(answer("sync_history"), "[]");
}

// A capture is queued again under the same name while its older upload is in
// flight; the user presses "Sync now", which uploads the newer bytes once the
// older upload is done; the older upload fails. Its retry must not put the
// old picture back.
TEST_F(SyncCommands, OldCaptureNeverReachesTheServerAfterTheNewOne) {
  Gate first_put;
  // Atomic because the background flush and the sync batch may upload from different threads.
  std::atomic<int> puts{0};
  respond([&](const Call& call) -> se::SyncResult<void> {
    if (call.op != "put_file") return {};
    // Only the first upload, the old picture, waits at the gate and then fails. Later uploads
    // succeed at once.
    if (puts++ == 0) {
      first_put.wait();
      return std::unexpected(SyncError::network("connection reset"));
    }
    return {};
  });
  tarvio::core::upload_queue::enqueue_capture_sync(app, "same.png", bytes_of("old"));
  // The old upload must be inside put_file before the new capture is queued. Otherwise the two
  // might not overlap, and the test would miss the case it is about.
  ASSERT_TRUE(first_put.wait_for_waiter(5s));
  tarvio::core::upload_queue::enqueue_capture_sync(app, "same.png", bytes_of("new"));
  // Captures are queued in the background. Without this wait the batch could start before the new
  // picture is in the queue.
  ASSERT_TRUE(engine->wait_for_background_enqueues(5s));
  auto batch = std::make_shared<platform::fake::CapturedReply>();
  // Dispatched directly because the call helper waits for the reply. The batch cannot reply while
  // the older upload is held, and the gate is opened only further down, so the helper would wait
  // in vain.
  ASSERT_TRUE(tarvio::app::dispatch_command(app, {"sync", json{{"args", json::object()}}, "settings",
                                                  platform::fake::capturing_responder(batch)}));
  // An empty queue shows that the batch holds the new picture. Only then may the old upload fail,
  // so that its failure is handled while a newer version is already on its way.
  ASSERT_TRUE(wait_until([&] { return engine->queued().empty(); })) << "the batch did not take the queue";
  first_put.open();
  ASSERT_TRUE(loop.drain_until([&] { return batch->snapshot().size() == 1; }));
  EXPECT_EQ(batch->snapshot()[0].value["uploaded"], 1);
  // Waits until the background flush has dealt with the failed upload, so that a retry, if one
  // were planned, would exist before the clock moves.
  ASSERT_TRUE(wait_until([&] { return !engine->flush_running(); }));
  clock->advance(10min);  // any retry would be due long since
  ASSERT_TRUE(engine->wait_until_idle(5s));

  const std::string path = "Tarvio/" + tarvio::core::upload_queue::local_date() + "/same.png";
  EXPECT_EQ(server->files.at(path), bytes_of("new"));
  // One call is the failed old upload and the other the new one. A third would mean that the old
  // picture was sent again.
  EXPECT_EQ(server->calls_of("put_file").size(), 2u);
  EXPECT_TRUE(engine->queued().empty());
  EXPECT_TRUE(engine->outbox_entries().empty());
  auto history = ordered::parse(answer("sync_history"));
  // Only the new picture's success is recorded. The failure of the replaced one leaves no entry.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["status"], "success");
}

TEST_F(SyncCommands, CapturesGoUnderTodaysFolderOnlyWhenSyncIsOn) {
  set_sync({false, settings.sync.serverUrl, "sync-user", "Tarvio"});
  tarvio::core::upload_queue::enqueue_capture_sync(app, "off.png", bytes_of("off"));
  // Without this wait the checks for emptiness could pass merely because the background work had
  // not happened yet.
  ASSERT_TRUE(engine->wait_for_background_enqueues(5s));
  EXPECT_TRUE(engine->queued().empty());
  EXPECT_TRUE(engine->outbox_entries().empty());

  // The spaces and the trailing slash are dropped and the leading slash is kept, so the path
  // becomes "/team/", the date, then "/on.png".
  set_sync({true, settings.sync.serverUrl, "sync-user", " /team/ "});
  tarvio::core::upload_queue::enqueue_capture_sync(app, "on.png", bytes_of("on"));
  ASSERT_TRUE(engine->wait_for_background_enqueues(5s));
  ASSERT_TRUE(engine->wait_until_idle(5s));
  EXPECT_EQ(server->files.at("/team/" + tarvio::core::upload_queue::local_date() + "/on.png"), bytes_of("on"));
}

// A password the desktop's keyring refuses to keep: the command's error
// names what the keyring did ahead of its text, for the page to say in the
// user's language.
TEST_F(SyncCommands, AKeyringRefusalNamesItselfInTheAnswer) {
  test_support::EnvGuard env;
  env.unset("E2E");
  env.set("SYNC_KEYRING_SERVICE", "tarvio.refusal-test");
  struct Case {
    platform::ErrorCode code;
    const char* text;
    const char* answer;
  } cases[] = {
      {platform::ErrorCode::Cancelled, "Platform secure storage failure: Object does not exist at path \"/org/freedesktop/secrets/collection/login\"",
       "keyring_cancelled: Platform secure storage failure: Object does not exist at path \"/org/freedesktop/secrets/collection/login\""},
      {platform::ErrorCode::Locked, "Platform secure storage failure: Cannot create an item in a locked collection",
       "keyring_locked: Platform secure storage failure: Cannot create an item in a locked collection"},
      {platform::ErrorCode::Unavailable, "Couldn't access platform secure storage: no bus",
       "keyring_unavailable: Couldn't access platform secure storage: no bus"},
  };
  // Storing and deleting both need the keyring, so both must give the same prefixed error for each
  // kind of refusal.
  for (const auto& c : cases) {
    platform::fake::set_keyring_refusal(platform::Error{c.code, c.text});
    EXPECT_EQ(call("sync_set_password", {{"password", "pw"}}).error, c.answer);
    EXPECT_EQ(call("sync_set_password", {{"password", ""}}).error, c.answer);
  }
  // Withdrawn here because the fixture does not do it, and the refusal sits in the fake platform
  // that other tests use too.
  platform::fake::set_keyring_refusal(std::nullopt);
  EXPECT_EQ(answer("sync_set_password", {{"password", "pw"}}), "null");
}

// The program's log keeps what a WebDAV server did, through the program's own
// log filter: a connection test answered 507, and "Sync now" uploads answered
// by a redirect (not followed) and cut off before any answer.
TEST(SyncLog, WebDavFailuresReachTheProgramsLog) {
  // The test's log must use the same filter as the program. With a different one, finding the
  // lines would say nothing about what the program's own log keeps.
  ASSERT_EQ(process_log::kFilter, tarvio::app::kLogFilter);
  process_log::folder();
  test_support::TempDir dir;
  platform::fake::FakeMainLoop loop;
  platform::fake::FakeApp app;
  test_support::ScriptedHttpServer server;
  auto store = std::make_shared<se::MemoryCredentialStore>();
  (void)store->set_password("log-user", "pw");
  tarvio::core::config::Settings settings;
  settings.sync = {true, server.url("dav/"), "log-user", "Tarvio"};
  app.states().manage(std::shared_ptr<tarvio::core::state::AppState>(
      new tarvio::core::state::AppState{dir / "config.json", {}, settings}));
  // No target factory is passed here, unlike in the fixture. The engine builds its own target and
  // sends requests to the scripted server, so the logged errors come from real HTTP exchanges.
  auto engine = se::open_memory(store);
  app.states().manage(std::make_shared<tarvio::core::upload_queue::SyncStateHolder>(engine));
  auto call = [&](std::string name, json args) { return tarvio::test::call_command(app, loop, std::move(name), std::move(args)); };

  server.script({507});
  EXPECT_EQ(call("sync_test_connection", json::object()).error, "sync_server_error: HTTP 507");
  // The reply hides where the failure happened, so the log is searched for both the HTTP status
  // and the operation that met it.
  auto log = process_log::wait_for("server error (HTTP 507)");
  EXPECT_NE(log.find("sync: connection test failed"), std::string::npos) << log;

  // The second batch takes the first one's task again (it waits for a retry).
  for (const int status : {302, 0}) {
    ASSERT_TRUE(engine->enqueue(true, "log-shot-" + std::to_string(status) + ".png", bytes_of("png")));
    // Two answers are scripted because the second batch sends two uploads: the picture left from
    // the 302 round and the new one.
    server.script({status, status});
    // The command succeeds even though its uploads fail, since upload failures are part of the
    // batch's answer.
    EXPECT_TRUE(call("sync", {{"args", json::object()}}).ok);
  }
  // Waits for the name from the last round before looking for the lines of both rounds.
  log = process_log::wait_for("log-shot-0.png");
  for (const char* line : {"sync: put_file failed", "path=log-shot-302.png", "server error (HTTP 302)",
                           "path=log-shot-0.png", "network error: "}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// Outer white space goes first, then the trailing slashes; a leading slash stays if a name follows
// it. " Shots/2026/ " becomes "Shots/2026", and "///" becomes empty. An empty folder adds no
// separator, so the path then starts with the date.
TEST(RemotePath, FolderDateAndName) {
  using tarvio::core::upload_queue::remote_path;
  struct Case {
    const char* remote_dir;
    const char* expected;
  } cases[] = {
      {"Tarvio", "Tarvio/2026-12-13/a.png"},
      {" Shots/2026/ ", "Shots/2026/2026-12-13/a.png"},
      {"a/b//", "a/b/2026-12-13/a.png"},
      {"///", "2026-12-13/a.png"},
      {"  ", "2026-12-13/a.png"},
      {"", "2026-12-13/a.png"},
      {"/team", "/team/2026-12-13/a.png"},
      {"\u3000Shots\t", "Shots/2026-12-13/a.png"},  // Unicode white space too
  };
  for (const auto& c : cases) EXPECT_EQ(remote_path(c.remote_dir, "2026-12-13", "a.png"), c.expected) << c.remote_dir;
}

}  // namespace
