// SPDX-License-Identifier: MIT
// The WebDAV target and the engine against real peers: lighttpd with
// mod_webdav, and a scripted loopback server for exact statuses and headers.
#include <gtest/gtest.h>

#include <filesystem>

#include "velmora/sync_credentials.hpp"
#include "velmora/sync_engine.hpp"
#include "velmora/sync_webdav.hpp"
#include "test_support/lighttpd_peer.hpp"
#include "test_support/loopback_http_server.hpp"
#include "test_support/sync_fakes.hpp"
#include "test_support/temp_dir.hpp"

namespace {

using namespace sync_test;
using test_support::ScriptedHttpServer;
using se::SyncError;
using test_support::read_file;
namespace fs = std::filesystem;

// Runs the WebDAV target and the sync engine over real sockets. The fixture starts a fresh
// lighttpd for each of its tests, which then compare files under the server root, the access log
// and the engine's history with what was sent. The scripted tests instead queue exact statuses and
// inspect the recorded requests. Most targets come from target_for(), which goes through
// build_target() just as the engine's settings do.
constexpr const char* kUser = "sync-user";
// The space, colon and non-ASCII letter exercise the credentials: Basic authentication splits at
// the first colon, so a password may contain one, while a user name may not.
constexpr const char* kPassword = "app pass:wörd";

// The store is local and gone on return, so the target has to work without it. A failed build is
// recorded as a test failure and returned as null, which callers dereference without a check.
std::unique_ptr<se::SyncTarget> target_for(const std::string& url, const std::string& password,
                                           std::chrono::milliseconds timeout = 10s) {
  se::MemoryCredentialStore store;
  (void)store.set_password(kUser, password);
  auto target = se::build_target(store, {true, url, kUser, ""}, {timeout, nullptr});
  EXPECT_TRUE(target.has_value());
  return target ? std::move(*target) : nullptr;
}

std::vector<std::string> log_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    // Without a final newline, end is npos and the length becomes huge; substr() clamps it to the
    // rest of the log.
    lines.push_back(log.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

class WebDavPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // FAIL() is fatal, so SetUp() returns here and the test body doesn't run; a machine without
    // the server gets a failure, not a skipped test.
    if (auto missing = LighttpdPeer::missing(); !missing.empty()) FAIL() << missing;
    peer = std::make_unique<LighttpdPeer>(kUser, kPassword);
    ASSERT_TRUE(peer->running()) << peer->error_log();
  }
  std::unique_ptr<LighttpdPeer> peer;
};

TEST_F(WebDavPeerTest, StatAuthAndMissingCollection) {
  EXPECT_TRUE(target_for(peer->url(), kPassword)->stat().has_value());
  EXPECT_EQ(target_for(peer->url(), "wrong")->stat().error(), SyncError::auth_failed());
  EXPECT_EQ(target_for(peer->url("missing/"), kPassword)->stat().error(), SyncError::not_found());
}

TEST_F(WebDavPeerTest, EnsureDirTwiceThenFilesWithAwkwardNamesLandByteIdentical) {
  auto target = target_for(peer->url(), kPassword);
  ASSERT_TRUE(target->ensure_dir("Tarvio/2026-12-13"));
  // The extra slashes are ignored, so this asks for the same two folders again. The server answers
  // 405 for a folder that exists, and ensure_dir() takes that as success.
  ASSERT_TRUE(target->ensure_dir("/Tarvio//2026-12-13/"));
  // Unescaped, # and ? would end the path and % would start an escape, so these names land
  // correctly only if each segment is encoded.
  const std::string names[] = {"a b.png", "100%.png", "é.png", "#1.png", "what?.png", "a+b.png"};
  for (const auto& name : names) {
    // The PNG signature holds a non-ASCII byte and both kinds of line ending, so any text
    // conversion on the way would show.
    se::Bytes bytes = bytes_of("\x89PNG\r\n\x1a\n" + name);
    ASSERT_TRUE(target->put_file("Tarvio/2026-12-13/" + name, bytes)) << name;
    EXPECT_EQ(read_file(peer->root() / "Tarvio/2026-12-13" / name), std::string(bytes.begin(), bytes.end()))
        << name;
  }
  auto listed = target->list("Tarvio/2026-12-13");
  ASSERT_TRUE(listed);
  // The order of a listing is up to the server, so both sides are sorted.
  std::sort(listed->begin(), listed->end());
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*listed, expected);
  // A missing parent is the server's error, not created by the upload.
  EXPECT_EQ(target->put_file("nope/x.png", bytes_of("x")).error().kind(), SyncError::Kind::Server);

  // The log is read after the server has stopped, when no more lines can be added to it.
  peer->stop();
  auto lines = log_lines(peer->access_log());
  std::vector<std::string> mkcols;
  for (const auto& line : lines) {
    if (line.starts_with("MKCOL")) mkcols.push_back(line);
    EXPECT_FALSE(line.ends_with(" 401")) << "Basic credentials go with the first request: " << line;
  }
  // Each ensure_dir() sends one MKCOL per level, parent first, without asking beforehand whether
  // the folder exists.
  EXPECT_EQ(mkcols, (std::vector<std::string>{"MKCOL /Tarvio 201", "MKCOL /Tarvio/2026-12-13 201",
                                              "MKCOL /Tarvio 405", "MKCOL /Tarvio/2026-12-13 405"}));
}

TEST_F(WebDavPeerTest, StoppedServerSchedulesRetriesAndTheRetryAfterRestartSucceeds) {
  test_support::TempDir data;
  auto credentials = std::make_shared<se::MemoryCredentialStore>();
  (void)credentials->set_password(kUser, kPassword);
  auto clock = std::make_shared<ManualClock>(false);
  se::EngineOptions options;
  options.clock = clock;
  options.timings.http_timeout = 5s;
  auto engine = se::open(data.path(), credentials, options);
  se::SyncSettings settings{true, peer->url(), kUser, "Tarvio"};

  // The server goes down before the upload is queued, so the first attempt is certain to fail.
  peer->stop();
  ASSERT_TRUE(engine->enqueue(true, "Tarvio/2026-12-13/a b.png", bytes_of("capture")));
  engine->ensure_flush_thread(settings);
  // The flush runs on another thread, so the test polls until the failed attempt has been counted.
  ASSERT_TRUE(wait_until([&] {
    auto queued = engine->queued();
    return queued.size() == 1 && queued[0].attempts == 1;
  }));
  EXPECT_EQ(engine->outbox_entries().at(0).attempts, 1u);
  EXPECT_EQ(engine->status(settings).failedPending, 1u);
  EXPECT_FALSE(engine->last().has_value()) << "a merely scheduled retry leaves no summary";

  peer->start();
  ASSERT_TRUE(peer->running());
  // The retry waits on the manual clock, and one second is enough to make it due. The server has
  // to be up again before this, or the attempt would fail as well.
  clock->advance(1s);
  ASSERT_TRUE(engine->wait_until_idle(10s));
  auto history = engine->history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].status, "success");
  // One failed attempt plus the successful one.
  EXPECT_EQ(history[0].attempts, 2u);
  EXPECT_EQ(read_file(peer->root() / "Tarvio/2026-12-13/a b.png"), "capture");
  EXPECT_TRUE(engine->outbox_entries().empty());
}

TEST(WebDavScriptedTest, RequestsCarryExactlyTheExpectedHeaders) {
  ScriptedHttpServer server;
  // One status per request, in order: PROPFIND gets 207, MKCOL and PUT get 201.
  server.script({207, 201, 201});
  auto target = target_for(server.url("dav"), "secret");
  ASSERT_TRUE(target->stat());
  ASSERT_TRUE(target->ensure_dir("Shots"));
  std::string body(2 << 20, 'x');  // large enough for curl to consider Expect
  ASSERT_TRUE(target->put_file("Shots/a b.png", bytes_of(body)));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string basic = "Basic " + se::base64_encode(std::string(kUser) + ":secret");
  EXPECT_EQ(requests[0].method, "PROPFIND");
  // The base keeps its added slash, while the MKCOL target below has none at its end.
  EXPECT_EQ(requests[0].target, "/dav/");
  EXPECT_EQ(requests[0].header("Depth"), "0");
  EXPECT_EQ(requests[1].method, "MKCOL");
  EXPECT_EQ(requests[1].target, "/dav/Shots");
  // Depth belongs to the PROPFIND alone.
  EXPECT_EQ(requests[1].header("Depth"), std::nullopt);
  EXPECT_EQ(requests[2].method, "PUT");
  EXPECT_EQ(requests[2].target, "/dav/Shots/a%20b.png");
  EXPECT_EQ(requests[2].header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(requests[2].body, body);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("Authorization"), basic);
    EXPECT_EQ(request.header("Accept"), "*/*");
    // curl may add Expect: 100-continue to a large upload by itself, and a server that ignores it
    // would delay the body.
    EXPECT_EQ(request.header("Expect"), std::nullopt);
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);
    EXPECT_EQ(request.header("User-Agent"), std::nullopt);
  }
}

TEST(WebDavScriptedTest, StatusesMapToErrors) {
  ScriptedHttpServer server;
  auto target = target_for(server.url(), "pw");
  server.script({403});
  EXPECT_EQ(target->stat().error(), SyncError::auth_failed());
  server.script({302});  // redirects are not followed
  EXPECT_EQ(target->stat().error(), SyncError::server(302));
  // The first level exists (405) and the second is created (201), so the call succeeds as a whole.
  server.script({405, 201});
  EXPECT_TRUE(target->ensure_dir("Shots/2024-01-02"));
  // Counts from here on are relative, because the server keeps the requests of the earlier steps.
  std::size_t before = server.requests().size();
  server.script({409});
  EXPECT_EQ(target->ensure_dir("a/b/c").error(), SyncError::server(409));
  EXPECT_EQ(server.requests().size(), before + 1) << "deeper levels are not tried";
  server.script({503});
  EXPECT_EQ(target->put_file("x.png", bytes_of("x")).error(), SyncError::server(503));
  // A path of slashes has no segments, so it succeeds without a request. The count below confirms
  // it: only the failed MKCOL and the PUT were added.
  EXPECT_TRUE(target->ensure_dir("//"));
  EXPECT_EQ(server.requests().size(), before + 2);
}

TEST(WebDavScriptedTest, ServerThatNeverAnswersIsANetworkError) {
  ScriptedHttpServer server(ScriptedHttpServer::Mode::NeverAnswer);
  // The short timeout bounds the wait, since no answer will ever end it.
  auto target = target_for(server.url(), "pw", 300ms);
  auto result = target->stat();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), SyncError::Kind::Network);
  EXPECT_TRUE(result.error().code().starts_with("sync_network: ")) << result.error().code();
}

TEST(WebDavScriptedTest, NothingListeningIsANetworkError) {
  std::string url;
  {
    // The inner scope borrows a port that was just in use; once the server is destroyed, its URL
    // leads nowhere.
    ScriptedHttpServer gone;
    url = gone.url();
  }
  EXPECT_EQ(target_for(url, "pw")->put_file("a.png", bytes_of("a")).error().kind(), SyncError::Kind::Network);
}

}  // namespace
