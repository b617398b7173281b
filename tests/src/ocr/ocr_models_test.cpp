// SPDX-License-Identifier: MIT
#include "ocr/ocr_models.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "test_support/loopback_http_server.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace tarvio::ocr::models {
namespace {

using namespace std::chrono_literals;
using test_support::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

// "abc" repeated: small enough to serve, long enough for several pieces.
std::string model_bytes(std::size_t size) {
  std::string out;
  // The index and the length grow together, so the byte at offset n is 'a' + n % 26: offset 25 is
  // 'z' and offset 26 is 'a' again. Tests that alter one byte rely on knowing what stood there.
  for (std::size_t i = 0; out.size() < size; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

// Hashes through a scratch file in the test folder, outside the cache, and overwrites it on the
// next call. The digest comes from the store's own function, so it only shows agreement with
// itself; Sha256OfKnownText checks that function against a fixed value.
std::string sha_of(const test_support::TempDir& dir, const std::string& bytes) {
  test_support::write_file(dir / "probe", bytes);
  return *sha256_file_hex(dir / "probe", "probe");
}

struct StoreFixture : ::testing::Test {
  StoreFixture() { env.set("no_proxy", "127.0.0.1"); }  // a proxy must not see loopback requests
  // Members are initialised in declaration order, and later ones read earlier ones: source takes
  // the server's URL, entry hashes body through dir, and cache lies inside dir. Moving one up
  // would read an object that does not exist yet.
  test_support::EnvGuard env;
  test_support::TempDir dir;
  LoopbackHttpServer server;
  // Retry pauses are recorded here instead of slept, so three attempts cost no waiting and a test
  // can compare the exact durations.
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<ModelProgress> reports;
  DownloadSource source{server.base_url(),
                        [this](std::chrono::milliseconds d) { pauses.push_back(d); }};
  std::string body = model_bytes(30000);
  ModelManifestEntry entry{"model.onnx",      "/onnx/model.onnx", "model.onnx",
                           sha_of(dir, body), body.size(),        ModelKind::Det};
  std::filesystem::path cache = dir / "cache";

  // Reads entry, cache and source at the time of the call, so a test changes those members first.
  // The index 1 passed here comes back in the progress reports.
  std::expected<std::filesystem::path, ModelError> ensure() {
    return ensure_model_file(
        entry, cache, 1, [this](ModelProgress p) { reports.push_back(p); }, source);
  }
};

// No route is set up, so a download could not succeed either: the path can only come from the file
// already in the cache.
TEST_F(StoreFixture, VerifiedFileIsReturnedWithoutRequestOrReport) {
  std::filesystem::create_directories(cache);
  test_support::write_file(cache / "model.onnx", body);
  auto path = ensure();
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, cache / "model.onnx");
  EXPECT_EQ(server.total_requests(), 0);
  EXPECT_TRUE(reports.empty());
}

TEST_F(StoreFixture, WrongDigestIsDownloadedAgainAndReplaced) {
  std::filesystem::create_directories(cache);
  std::string damaged = body;
  // Offset 100 held 'w' (100 % 26 = 22), so the content changes while the size stays 30000. Only
  // the digest can tell this file from a good one.
  damaged[100] = '#';
  test_support::write_file(cache / "model.onnx", damaged);
  server.route("/onnx/model.onnx", {Reply{200, body}});
  auto path = ensure();
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(test_support::read_file(*path), body);
  EXPECT_EQ(server.requests("/onnx/model.onnx"), 1);
  EXPECT_FALSE(std::filesystem::exists(cache / "model.onnx.part"));
  EXPECT_EQ(server.user_agents().at(0), "tarvio_app/0.14.1");
  // First report at 0 with the stated length, last at the full size.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front(), (ModelProgress{"model.onnx", 0, body.size(), 1, 4}));
  EXPECT_EQ(reports.back().downloaded, body.size());
  // Bounds the step between neighbouring reports: 30000 bytes in steps of at most 8192 need four
  // or more. The difference is unsigned, so a count that went backwards would wrap to a huge
  // number and fail here too.
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_LE(reports[i].downloaded - reports[i - 1].downloaded, 8192u);
  }
}

TEST_F(StoreFixture, ResponseWithoutLengthReportsTheEntrySizeAsTotal) {
  server.route("/onnx/model.onnx", {Reply{200, body, true}});
  ASSERT_TRUE(ensure());
  ASSERT_FALSE(reports.empty());
  // With no stated length the total has to come from the manifest entry, and it must do so from
  // the first report on, not only at the end.
  for (const auto& r : reports) EXPECT_EQ(r.total, body.size());
}

TEST_F(StoreFixture, NotFoundThreeTimesIsANetworkErrorAfterTwoPauses) {
  // Nothing is routed, so the server answers 404 to all three attempts.
  auto path = ensure();
  ASSERT_FALSE(path);
  EXPECT_EQ(server.requests("/onnx/model.onnx"), 3);
  // Pauses lie between attempts, so three attempts give two, and none follows the last failure.
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{300ms, 900ms}));
  EXPECT_EQ(path.error().kind, ModelErrorKind::Network);
  EXPECT_EQ(path.error().code(), "network_failed");
  // The base URL ends in a slash and the remote path begins with one; the joined URL keeps a
  // single slash.
  const std::string url = server.base_url() + "onnx/model.onnx";
  EXPECT_EQ(path.error().message, "GET " + url + " 返回 HTTP 404 Not Found");
  // text() wraps the bare message with the kind of failure, the retry count and the file name. Two
  // retries are the three requests less the first.
  EXPECT_EQ(path.error().text(),
            "模型下载失败(网络,已重试 2 次)[model.onnx]: GET " + url + " 返回 HTTP 404 Not Found");
  EXPECT_TRUE(reports.empty());
}

TEST_F(StoreFixture, ShortBodyFailsTheChecksumAndTheNextAttemptDownloadsAgain) {
  // 29999 bytes sent as a complete response: the transfer itself succeeds, and only the check
  // afterwards can notice the missing byte.
  const std::string short_body = body.substr(0, body.size() - 1);
  // Replies are used up in order, one per request, so the second attempt gets the full body.
  server.route("/onnx/model.onnx", {Reply{200, short_body}, Reply{200, body}});
  auto path = ensure();
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(server.requests("/onnx/model.onnx"), 2);
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{300ms}));
  EXPECT_EQ(test_support::read_file(*path), body);
}

TEST_F(StoreFixture, ShortBodyEveryTimeIsAChecksumErrorAndLeavesNoPartialFile) {
  // A single reply is repeated for later requests, so all attempts receive the short body.
  server.route("/onnx/model.onnx", {Reply{200, body.substr(0, body.size() - 1)}});
  auto path = ensure();
  ASSERT_FALSE(path);
  // A short body has a wrong digest as well, yet the error speaks of 30000 against 29999 bytes:
  // the size is compared before the digest.
  EXPECT_EQ(path.error().text(), fmt::format("模型校验失败[model.onnx]: 字节数不符:期望 {} 实际 {}",
                                             body.size(), body.size() - 1));
  EXPECT_EQ(path.error().code(), "checksum_failed");
  EXPECT_FALSE(std::filesystem::exists(cache / "model.onnx.part"));
  EXPECT_FALSE(std::filesystem::exists(cache / "model.onnx"));
}

TEST_F(StoreFixture, WrongContentOfRightSizeIsADigestMismatch) {
  std::string other = body;
  // The first byte was 'a', so this changes the content but not the length, which gets past the
  // size check and reaches the digest comparison.
  other[0] = 'Z';
  server.route("/onnx/model.onnx", {Reply{200, other}});
  auto path = ensure();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message,
            fmt::format("sha256 不符:期望 {} 实际 {}", entry.digest, sha_of(dir, other)));
}

TEST_F(StoreFixture, RedirectsAreFollowed) {
  server.route("/onnx/model.onnx",
               {Reply{302, "", false, {{"Location", "/elsewhere/model.onnx"}}}});
  server.route("/elsewhere/model.onnx", {Reply{200, body}});
  auto path = ensure();
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(server.requests("/elsewhere/model.onnx"), 1);
}

TEST_F(StoreFixture, BodyBreakingOffIsANetworkErrorAndRemovesThePartialFile) {
  Reply cut{200, body.substr(0, 10000)};
  // States 30000 bytes but sends 10000, so the client sees the transfer break off. That makes it a
  // network error, unlike a short body whose length is stated correctly.
  cut.declared_length = body.size();
  server.route("/onnx/model.onnx", {cut});
  auto path = ensure();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind, ModelErrorKind::Network);
  EXPECT_TRUE(path.error().message.starts_with("响应体在 10000 字节处读断: "))
      << path.error().message;
  EXPECT_FALSE(std::filesystem::exists(cache / "model.onnx.part"));
  EXPECT_EQ(reports.front().total, body.size());
}

// A server that never stops sending: each attempt stops a little past the
// file's size, fails like a wrong byte count and leaves no partial file.
TEST_F(StoreFixture, AnEndlessBodyIsCutOffJustPastTheFileSize) {
  test_support::EndlessBodyServer endless;
  source.base_url = endless.base_url();
  std::uint64_t largest = 0;
  // Called directly so that progress goes into a single maximum instead of the list of reports.
  auto path = ensure_model_file(
      entry, cache, 1, [&largest](ModelProgress p) { largest = std::max(largest, p.downloaded); }, source);
  ASSERT_FALSE(path);
  // The client itself ends this transfer, but the result counts as a wrong size, not as a network
  // failure.
  EXPECT_EQ(path.error().kind, ModelErrorKind::Checksum);
  // Only the start of the message is compared, because the actual count depends on the size of the
  // pieces that arrive.
  EXPECT_TRUE(path.error().message.starts_with(fmt::format("字节数不符:期望 {} 实际 ", body.size())))
      << path.error().message;
  EXPECT_EQ(endless.requests(), 3);
  // The limit is 30000 + 65536 = 95536 bytes, which leaves room for the piece that crosses the
  // file's size.
  EXPECT_LE(largest, body.size() + 64 * 1024);
  EXPECT_FALSE(std::filesystem::exists(cache / "model.onnx.part"));
  EXPECT_FALSE(std::filesystem::exists(cache / "model.onnx"));
  // What the server got out before the client hung up: socket buffers, not
  // the whole stream.
  EXPECT_LT(endless.bytes_sent(), std::uint64_t(64) << 20);
}

TEST_F(StoreFixture, EndlessRedirectsAreAGetFailure) {
  // The target is the same path, so the chain never reaches a body and ends only at the client's
  // redirect limit.
  server.route("/onnx/model.onnx", {Reply{302, "", false, {{"Location", "/onnx/model.onnx"}}}});
  auto path = ensure();
  ASSERT_FALSE(path);
  EXPECT_TRUE(
      path.error().message.starts_with("GET " + server.base_url() + "onnx/model.onnx 失败: "))
      << path.error().message;
  EXPECT_EQ(server.requests("/onnx/model.onnx"),
            3 * 11);  // each attempt: first request + 10 redirects
  EXPECT_TRUE(reports.empty());
}

TEST_F(StoreFixture, UnreachableServerIsAGetFailure) {
  // Port 1 on loopback is expected to have no listener, so the connection fails before any HTTP
  // status exists. The message therefore has the failure form, not the status form.
  source.base_url = "http://127.0.0.1:1/";
  auto path = ensure();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind, ModelErrorKind::Network);
  EXPECT_TRUE(path.error().message.starts_with("GET http://127.0.0.1:1/onnx/model.onnx 失败: "))
      << path.error().message;
}

TEST_F(StoreFixture, CacheFolderThatCannotBeCreatedIsADiskError) {
  // A regular file stands where a parent folder is needed. Creating the cache folder then fails
  // whatever rights the test runs with, which a permission change would not ensure for root.
  test_support::write_file(dir / "blocker", "file, not folder");
  cache = dir / "blocker" / "cache";
  auto path = ensure();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind, ModelErrorKind::Disk);
  EXPECT_TRUE(path.error().text().starts_with("模型落盘失败[model.onnx]: 建缓存目录 "))
      << path.error().text();
  // The folder is created before the first request, so a hopeless disk costs no download.
  EXPECT_EQ(server.total_requests(), 0);
}

// A link planted where the partial file goes is replaced, never written
// through: what it points at keeps its bytes.
TEST_F(StoreFixture, ALinkPlantedAsThePartialFileIsNotFollowed) {
  server.route("/onnx/model.onnx", {Reply{200, body}});
  std::filesystem::create_directories(cache);
  test_support::write_file(dir / "victim", "keep me");
  std::filesystem::create_symlink(dir / "victim", cache / "model.onnx.part");
  auto path = ensure();
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(test_support::read_file(*path), body);
  EXPECT_EQ(test_support::read_file(dir / "victim"), "keep me");
  // symlink_status looks at the link itself; a plain exists() would follow it and miss a link
  // whose target is gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(cache / "model.onnx.part")));
}

// A disk that fills up during the download: each attempt is a disk error and
// leaves no partial file taking the space. The file size limit stands in for
// the full disk (writes past it fail as they would on one).
TEST_F(StoreFixture, WriteFailureIsADiskErrorAndRemovesThePartialFile) {
  server.route("/onnx/model.onnx", {Reply{200, body}});
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error code instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, to a third of the body, so the saved value can be restored
  // without special rights. The limit holds for the whole process.
  small.rlim_cur = 10000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto path = ensure();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit goes back up before the signal handler does, and both before the assertions: a
  // failed ASSERT returns at once and would leave later tests with the small limit.
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind, ModelErrorKind::Disk);
  EXPECT_TRUE(path.error().text().starts_with("模型落盘失败[model.onnx]: 写 " + (cache / "model.onnx.part").string() +
                                              " 失败: File too large"))
      << path.error().text();
  EXPECT_FALSE(std::filesystem::exists(cache / "model.onnx.part"));
  // Disk errors are retried like network ones.
  EXPECT_EQ(server.requests("/onnx/model.onnx"), 3);
}

// A server that drips (2 bytes every 200 ms) is given up once the transfer
// has stayed under the floor speed for the floor window (shortened here to
// 2 s): each attempt is a network error, and no partial file stays.
TEST_F(StoreFixture, ADrippingServerIsANetworkErrorAfterTheFloorWindow) {
  Reply drip{200, body};
  // Two bytes per 200 ms is 10 bytes a second, so the full body would take 3000 seconds. Data
  // keeps arriving, so a timeout on silence alone would not end it.
  drip.drip = 200ms;
  server.route("/onnx/model.onnx", {drip});
  source.floor_window_s = 2;
  const auto started = std::chrono::steady_clock::now();
  auto path = ensure();
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind, ModelErrorKind::Network);
  EXPECT_TRUE(path.error().message.starts_with("响应体在 ")) << path.error().message;
  EXPECT_NE(path.error().message.find("too slow"), std::string::npos) << path.error().message;
  EXPECT_EQ(server.requests("/onnx/model.onnx"), 3);
  // Three windows of 2 s make about 6 s, since pauses are not slept; the rest is slack for a slow
  // machine.
  EXPECT_LT(took, 40s) << "three attempts of about the floor window each";
  EXPECT_FALSE(std::filesystem::exists(cache / "model.onnx.part"));
}

TEST_F(StoreFixture, RenameFailureIsADiskErrorAndRemovesThePartialFile) {
  server.route("/onnx/model.onnx", {Reply{200, body}});
  // A folder with something in it sits at the final name, so the download and its checks succeed
  // and only the rename fails.
  std::filesystem::create_directories(cache / "model.onnx" / "occupied");
  auto path = ensure();
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().message.starts_with((cache / "model.onnx.part").string() + " 改名成 " +
                                               (cache / "model.onnx").string() + " 失败: "))
      << path.error().message;
  EXPECT_EQ(path.error().kind, ModelErrorKind::Disk);
  EXPECT_FALSE(std::filesystem::exists(cache / "model.onnx.part"));
}

TEST_F(StoreFixture, DownloadsOfOneEntryAreSerialised) {
  server.route("/onnx/model.onnx", {Reply{200, body}});
  std::expected<std::filesystem::path, ModelError> a, b;
  // Both threads call the store directly with an empty callback; ensure() would have them append
  // to the same unlocked list of reports.
  std::thread other([&] { a = ensure_model_file(entry, cache, 0, {}, source); });
  b = ensure_model_file(entry, cache, 0, {}, source);
  other.join();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  // Whichever call comes second waits for the first, then finds the verified file and needs no
  // request.
  EXPECT_EQ(server.requests("/onnx/model.onnx"), 1);
}

TEST(ModelStore, Sha256OfKnownText) {
  test_support::TempDir dir;
  test_support::write_file(dir / "abc", "abc");
  // The published SHA-256 test value for "abc", independent of the code under test.
  EXPECT_EQ(*sha256_file_hex(dir / "abc", "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The second argument is the label shown in brackets; the path appears only in the message.
  auto missing = sha256_file_hex(dir / "missing", "m.onnx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "模型落盘失败[m.onnx]: 读 " + (dir / "missing").string() +
                                        " 失败: No such file or directory (os error 2)");
}

TEST(ModelStore, UrlJoinsBaseAndRemotePathWithOneSlash) {
  // Slashes are trimmed only where the two parts meet; those after the scheme and inside the path
  // stay.
  EXPECT_EQ(model_url("https://h/a///", "//b/c.onnx"), "https://h/a/b/c.onnx");
  EXPECT_EQ(model_url(MODEL_BASE_URL, MODEL_MANIFEST[0].remote_path),
            "https://www.modelscope.cn/models/RapidAI/RapidOCR/resolve/master/onnx/PP-OCRv5/det/"
            "ch_PP-OCRv5_det_mobile.onnx");
}

TEST(ModelStore, ManifestListsTheFourFilesInSlotOrder) {
  const ModelKind kinds[] = {ModelKind::Det, ModelKind::Rec, ModelKind::Cls, ModelKind::Dict};
  // The position in the manifest is the slot number, so reordering the entries breaks this test.
  for (std::size_t i = 0; i < MODEL_MANIFEST.size(); ++i) {
    EXPECT_EQ(MODEL_MANIFEST[i].kind, kinds[i]);
    EXPECT_EQ(MODEL_MANIFEST[i].file_name, MODEL_MANIFEST[i].local_name);
    // 64 hex digits are the 32 bytes of a SHA-256.
    EXPECT_EQ(MODEL_MANIFEST[i].digest.size(), 64u);
  }
  EXPECT_EQ(MODEL_MANIFEST[1].size, 16631306u);
}

// Time moves only when a test moves it, so intervals are exact to the millisecond.
struct ManualClock {
  ModelProgressThrottle::Clock::time_point at{};
  void advance(std::chrono::milliseconds d) { at += d; }
};

TEST(ModelProgressThrottleTest, DropsReportsCloserThan120MsExceptFirstAndLast) {
  ManualClock clock;
  std::vector<std::string> sent;
  ModelProgressThrottle throttle;
  throttle.now = [&] { return clock.at; };
  throttle.send = [&](std::string_view event, const nlohmann::json& payload) {
    EXPECT_EQ(event, "ocr-model-progress");
    sent.push_back(payload.dump());
  };
  // Moves the clock first, so the second argument is the time since the previous call, whether or
  // not that one was sent.
  auto report = [&](std::uint64_t downloaded, std::chrono::milliseconds after) {
    clock.advance(after);
    emit_model_progress(throttle, ModelProgress{"f.onnx", downloaded, 100, 2, 4});
  };
  report(0, 0ms);     // first of the file: passes
  // A dropped report does not restart the interval: 50 + 69 + 1 ms add up to 120 since the first
  // one. Otherwise the report at 30 would be dropped as well.
  report(10, 50ms);   // 50 ms: dropped
  report(20, 69ms);   // 119 ms: dropped
  report(30, 1ms);    // 120 ms: passes
  report(40, 10ms);   // dropped
  report(100, 10ms);  // last of the file: passes
  report(0, 1ms);     // next file's first: passes
  // Members sorted by name, as the page receives them.
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"count":4,"downloaded":0,"file":"f.onnx","index":2,"total":100})",
                      R"({"count":4,"downloaded":30,"file":"f.onnx","index":2,"total":100})",
                      R"({"count":4,"downloaded":100,"file":"f.onnx","index":2,"total":100})",
                      R"({"count":4,"downloaded":0,"file":"f.onnx","index":2,"total":100})"}));
}

TEST(ModelProgressThrottleTest, ClockGoingBackwardsCountsAsNoTimePassed) {
  ManualClock clock;
  clock.advance(1000ms);
  int sent = 0;
  ModelProgressThrottle throttle;
  throttle.now = [&] { return clock.at; };
  throttle.send = [&](std::string_view, const nlohmann::json&) { ++sent; };
  emit_model_progress(throttle, ModelProgress{"f", 5, 100, 0, 4});  // nothing sent yet: passes
  // The clock now reads 500 ms, before the last send at 1000. The gap counts as zero, below 120
  // ms, so the next report is dropped.
  clock.at -= 500ms;
  emit_model_progress(throttle, ModelProgress{"f", 6, 100, 0, 4});
  EXPECT_EQ(sent, 1);
  // Without a sender (no application handle) a passing report still counts.
  throttle.send = nullptr;
  // 500 + 1000 = 1500 ms, which is 500 after the last send, so the report passes and last_sent
  // moves although nothing is delivered.
  clock.advance(1000ms);
  emit_model_progress(throttle, ModelProgress{"f", 7, 100, 0, 4});
  EXPECT_EQ(throttle.last_sent, clock.at);
}

TEST(ModelError, TextsAndCodesByKind) {
  // The bracketed name is a free label and need not be a model file.
  EXPECT_EQ(disk_error("cache_root", "x").text(), "模型落盘失败[cache_root]: x");
  EXPECT_EQ(disk_error("a", "x").code(), "disk_failed");
  EXPECT_EQ(checksum_error("a", "x").text(), "模型校验失败[a]: x");
}

}  // namespace
}  // namespace tarvio::ocr::models
