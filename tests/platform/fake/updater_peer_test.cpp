// SPDX-License-Identifier: MIT
// The real updater against a loopback feed: check, download with progress,
// verification, staging, and a restart into the new program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <nlohmann/json.hpp>

#include "platform/updater.hpp"
#include "updater_fixtures.hpp"
#include "test_support/loopback_http_server.hpp"
#include "test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = updater_fixtures;
using test_support::LoopbackHttpServer;
using test_support::read_file;
using test_support::write_file;
using Kind = platform::DownloadEvent::Kind;

// Bytes gzip cannot shrink much, so the package has a size worth capping.
std::string noise(std::size_t n) {
  std::string out(n, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

class UpdaterPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = new test_support::TempDir;
    key_ = fx::make_key(keys_->path(), "release");
    other_ = fx::make_key(keys_->path(), "other");
  }
  static void TearDownTestSuite() { delete keys_; }

  void SetUp() override {
    fs::create_directories(install_);
    fs::create_directories(downloads_);
    write_file(install_ / "tarvio_app", "old program");
  }

  // How a package is made: the version its manifest names (none: no
  // manifest) and the trusted comment it is signed with, as scripts/package
  // makes them unless a case says otherwise.
  struct Making {
    std::optional<std::string> manifest_version;
    std::optional<std::string> comment;
  };

  static fx::Entry manifest(const std::string& version, const std::string& platform = "linux-x86_64") {
    return fx::file(std::string(platform::kPackageManifestName),
                    nlohmann::json{{"name", "tarvio"}, {"platform", platform}, {"version", version}}.dump());
  }

  // Writes the package, signs it and serves it with its feed.
  std::string publish(std::vector<fx::Entry> entries, const fx::Key& signer, bool chunked = false,
                      const std::string& version = "0.15.0", const Making& making = {{"same"}, std::nullopt}) {
    if (making.manifest_version) {
      entries.push_back(manifest(*making.manifest_version == "same" ? version : *making.manifest_version));
    }
    const fs::path file = dir_ / "package.tar.gz";
    fx::write_tar_gz(file, entries);
    const std::string signature =
        fx::sign(signer, file, false, making.comment.value_or(platform::update_trusted_comment(version)));
    const std::string bytes = read_file(file);
    serve_package(bytes, chunked);
    feed_ = {{"version", version},
             {"notes", "Sharper pins"},
             {"pub_date", "2025-05-01T10:00:00Z"},
             {"platforms",
              {{"linux-x86_64", {{"url", server_.base_url() + "pkg.tar.gz"}, {"signature", fx::base64(signature)}}}}}};
    server_.route(std::string(platform::kUpdateFeedPath), {{200, feed_.dump()}});
    return bytes;
  }
  void serve_package(const std::string& bytes, bool chunked = false) {
    server_.route("/pkg.tar.gz", {{200, bytes, chunked}});
  }

  platform::UpdaterConfig config() {
    platform::UpdaterConfig c;
    c.endpoint =
        server_.base_url().substr(0, server_.base_url().size() - 1) + std::string(platform::kUpdateFeedPath);
    c.pubkey = key_.text;
    c.current_version = "0.14.1";
    c.install_dir = install_;
    c.download_root = downloads_;
    c.allow_loopback_http = true;
    return c;
  }
  std::shared_ptr<platform::Updater> updater(const platform::UpdaterConfig& c) {
    auto made = platform::create_updater(c);
    EXPECT_TRUE(made.has_value()) << made.error().message;
    return *made;
  }
  platform::UpdateOffer offer(platform::Updater& u) {
    auto checked = u.check();
    EXPECT_TRUE(checked.has_value()) << checked.error().message;
    EXPECT_TRUE(checked->has_value());
    return checked->value();
  }
  void expect_install_untouched(const std::string& what) {
    EXPECT_EQ(read_file(install_ / "tarvio_app"), "old program") << what;
    EXPECT_FALSE(fs::exists(layout_.staged_dir)) << what;
    EXPECT_TRUE(fs::is_empty(downloads_)) << what << ": the download folder stays";
  }

  static inline test_support::TempDir* keys_ = nullptr;
  static inline fx::Key key_, other_;
  test_support::TempDir dir_;
  fs::path install_ = dir_ / "apps" / "tarvio";
  fs::path downloads_ = dir_ / "downloads";
  platform::InstallLayout layout_ = platform::install_layout_of(install_);
  LoopbackHttpServer server_;
  nlohmann::json feed_;  // the last one published
  const std::vector<fx::Entry> good_ = {fx::file("tarvio_app", "#!/bin/sh\necho new\n", 0755),
                                        fx::file("resources/libonnxruntime.so.1", noise(50000))};
};

TEST_F(UpdaterPeer, ChecksDownloadsWithProgressVerifiesAndStagesBesideTheInstall) {
  for (const bool chunked : {false, true}) {
    const std::string bytes = publish(good_, key_, chunked);
    auto u = updater(config());
    const auto o = offer(*u);
    EXPECT_EQ(o.version, "0.15.0");
    EXPECT_EQ(o.notes, "Sharper pins");

    std::vector<platform::DownloadEvent> events;
    const auto done =
        u->download_and_install(o, [&](const platform::DownloadEvent& e) { events.push_back(e); });
    ASSERT_TRUE(done.has_value()) << done.error().message;

    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, Kind::Started);
    EXPECT_EQ(events.front().content_length,
              chunked ? std::nullopt : std::optional<std::uint64_t>(bytes.size()));
    EXPECT_EQ(events.back().kind, Kind::Finished);
    std::uint64_t received = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, Kind::Progress);
      received += events[i].chunk_length;
    }
    EXPECT_EQ(received, bytes.size());

    EXPECT_EQ(read_file(layout_.staged_dir / "tarvio_app"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(read_file(layout_.staged_dir / "resources/libonnxruntime.so.1").size(), 50000u);
    EXPECT_EQ(read_file(install_ / "tarvio_app"), "old program");
    EXPECT_TRUE(fs::is_empty(downloads_)) << "the verified package is removed once staged";
  }
  publish(good_, key_, false, "0.14.1");
  EXPECT_FALSE(updater(config())->check().value().has_value()) << "the running version is not offered";
}

TEST_F(UpdaterPeer, RefusedPackagesLeaveTheRunningInstallUntouched) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::optional<platform::UpdateRefusal> refusal = std::nullopt;
    std::uint64_t max_package_bytes = 512ull << 20;
    int package_requests = 1;
  } cases[] = {
      {"a flipped byte",
       [&] {
         std::string bytes = publish(good_, key_);
         bytes[bytes.size() / 2] ^= 0x20;
         serve_package(bytes);
       },
       platform::UpdateRefusal::Signature},
      {"signed with another key", [&] { publish(good_, other_); }, platform::UpdateRefusal::Signature, 512ull << 20,
       0},
      {"another package's signature",
       [&] {
         publish({fx::file("tarvio_app", "other", 0755)}, key_);
         const std::string signature = read_file(dir_ / "package.tar.gz.minisig");
         publish(good_, key_);
         feed_["platforms"]["linux-x86_64"]["signature"] = fx::base64(signature);
         server_.route(std::string(platform::kUpdateFeedPath), {{200, feed_.dump()}});
       },
       platform::UpdateRefusal::Signature},
      {"no program in the package", [&] { publish({fx::file("readme", "x")}, key_); }},
      {"an entry leaving the tree",
       [&] {
         publish({good_[0], fx::file("../evil", "x")}, key_);
       }},
      {"beyond the size cap", [&] { publish(good_, key_); }, std::nullopt, 1000},
      {"missing on the server",
       [&] {
         publish(good_, key_);
         server_.route("/pkg.tar.gz", {{404, "gone"}});
       }},
  };
  for (const auto& c : cases) {
    c.prepare();
    auto cfg = config();
    cfg.max_package_bytes = c.max_package_bytes;
    auto u = updater(cfg);
    const int before = server_.requests("/pkg.tar.gz");
    const auto done = u->download_and_install(offer(*u), {});
    ASSERT_FALSE(done.has_value()) << c.what;
    EXPECT_EQ(platform::update_refusal_of(done.error()), c.refusal) << c.what << ": " << done.error().message;
    EXPECT_EQ(server_.requests("/pkg.tar.gz") - before, c.package_requests) << c.what;
    expect_install_untouched(c.what);
  }
  EXPECT_FALSE(fs::exists(dir_ / "apps" / "evil"));
}

// A validly signed package is installed only as the version it was signed
// as: the signed comment, the package's manifest and the offer must name one
// version, newer than the running one. Anything else is refused as a version
// (a retry is refused again), mostly before a byte is fetched, and the
// running install stays as it was.
TEST_F(UpdaterPeer, PackagesSignedAsAnotherVersionAreRefused) {
  struct Case {
    const char* what;
    std::string running;
    std::string offered;
    Making making;
    int package_requests;
  } cases[] = {
      {"an old package offered as a new version", "50.0.0", "60.0.0", {{"0.14.1"}, "tarvio 0.14.1 linux-x86_64"}, 0},
      {"signed for another platform", "0.14.1", "0.15.0", {{"same"}, "tarvio 0.15.0 linux-aarch64"}, 0},
      {"signed with another comment", "0.14.1", "0.15.0", {{"same"}, "tarvio test package"}, 0},
      {"a manifest naming another version", "0.14.1", "0.15.0", {{"0.14.1"}, std::nullopt}, 1},
      {"no manifest", "0.14.1", "0.15.0", {std::nullopt, std::nullopt}, 1},
  };
  for (const auto& c : cases) {
    publish(good_, key_, false, c.offered, c.making);
    auto cfg = config();
    cfg.current_version = c.running;
    auto u = updater(cfg);
    const int before = server_.requests("/pkg.tar.gz");
    const auto done = u->download_and_install(offer(*u), {});
    ASSERT_FALSE(done.has_value()) << c.what;
    EXPECT_EQ(platform::update_refusal_of(done.error()), platform::UpdateRefusal::Version)
        << c.what << ": " << done.error().message;
    EXPECT_EQ(server_.requests("/pkg.tar.gz") - before, c.package_requests) << c.what;
    expect_install_untouched(c.what);
  }
  // An offer the feed would never make (older than the running program) is
  // refused all the same when it is handed in.
  publish(good_, key_, false, "0.13.0");
  auto u = updater(config());
  platform::UpdateOffer older{"0.13.0", "", "", "0.14.1", server_.base_url() + "pkg.tar.gz",
                              fx::base64(read_file(dir_ / "package.tar.gz.minisig"))};
  const auto done = u->download_and_install(older, {});
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(platform::update_refusal_of(done.error()), platform::UpdateRefusal::Version) << done.error().message;
  expect_install_untouched("an older version");
}

TEST_F(UpdaterPeer, FailedChecksAreErrors) {
  auto u = updater(config());
  server_.route(std::string(platform::kUpdateFeedPath), {{404, "no"}});
  EXPECT_FALSE(u->check().has_value());
  server_.route(std::string(platform::kUpdateFeedPath), {{200, "<html>"}});
  EXPECT_FALSE(u->check().has_value());
  publish(good_, key_);
  auto capped = config();
  capped.max_feed_bytes = 64;
  const auto over = updater(capped)->check();
  ASSERT_FALSE(over.has_value());
  EXPECT_NE(over.error().message.find("larger than 64 bytes"), std::string::npos) << over.error().message;
  auto unreachable = config();
  unreachable.endpoint = "http://127.0.0.1:1" + std::string(platform::kUpdateFeedPath);
  EXPECT_FALSE(updater(unreachable)->check().has_value());
}

// A feed or package served at a drip (2 bytes every 200 ms) ends as a
// network error once the transfer stayed under the floor speed for the
// floor window (2 s here), and the running install is as it was.
TEST_F(UpdaterPeer, DrippingTransfersEndAfterTheFloorWindow) {
  using namespace std::chrono_literals;
  const std::string bytes = publish(good_, key_);
  auto slow = config();
  slow.floor_window_s = 2;
  const auto o = offer(*updater(slow));
  LoopbackHttpServer::Reply drip{200, bytes};
  drip.drip = 200ms;
  server_.route("/pkg.tar.gz", {drip});
  auto started = std::chrono::steady_clock::now();
  const auto done = updater(slow)->download_and_install(o, {});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().code, platform::ErrorCode::Io);
  EXPECT_NE(done.error().message.find("too slow"), std::string::npos) << done.error().message;
  expect_install_untouched("dripping package");

  LoopbackHttpServer::Reply feed{200, feed_.dump()};
  feed.drip = 200ms;
  server_.route(std::string(platform::kUpdateFeedPath), {feed});
  started = std::chrono::steady_clock::now();
  const auto checked = updater(slow)->check();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  ASSERT_FALSE(checked.has_value());
  EXPECT_NE(checked.error().message.find("too slow"), std::string::npos) << checked.error().message;
}

TEST_F(UpdaterPeer, ConfigurationsABuildMustNotShipAreRefused) {
  struct Case {
    const char* what;
    std::function<void(platform::UpdaterConfig&)> change;
  } cases[] = {
      {"plain http without the test switch", [](auto& c) { c.allow_loopback_http = false; }},
      {"a 151-character key", [](auto& c) { c.pubkey = key_.text.substr(0, 151); }},
      {"no key", [](auto& c) { c.pubkey.clear(); }},
      {"a running version that is not semantic", [](auto& c) { c.current_version = "dev"; }},
      {"no install folder", [](auto& c) { c.install_dir.clear(); }},
  };
  for (const auto& c : cases) {
    auto cfg = config();
    c.change(cfg);
    EXPECT_FALSE(platform::create_updater(cfg).has_value()) << c.what;
  }
  // A package URL from the feed follows the same rule.
  publish(good_, key_);
  auto u = updater(config());
  auto o = offer(*u);
  o.url = "http://updates.tarvio.example/pkg.tar.gz";
  EXPECT_FALSE(u->download(o, {}).has_value());
}

TEST_F(UpdaterPeer, RestartReleasesTheLockAndStartsTheNewProgramInPlace) {
  const fs::path started = dir_ / "started";
  const fs::path released = dir_ / "released";
  const std::string script =
      "#!/bin/sh\n[ -e '" + released.string() + "' ] && echo \"released $*\" > '" + started.string() + "'\n";
  publish({fx::file("tarvio_app", script, 0755)}, key_);
  auto u = updater(config());
  ASSERT_TRUE(u->download_and_install(offer(*u), {}).has_value());

  // The restart replaces the process, so it runs in a child.
  const pid_t child = ::fork();
  if (child == 0) {
    auto failed = u->restart({"--after-update"}, [&] { write_file(released, ""); });
    std::_Exit(failed.has_value() ? 3 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the new program ran in place of the process";
  EXPECT_EQ(read_file(started), "released --after-update\n");
  EXPECT_EQ(read_file(install_ / "tarvio_app"), script);
  EXPECT_EQ(read_file(layout_.replaced_dir / "tarvio_app"), "old program");
  EXPECT_FALSE(fs::exists(layout_.staged_dir));

  ASSERT_TRUE(platform::remove_update_leftovers(layout_).has_value());
  EXPECT_FALSE(fs::exists(layout_.replaced_dir));
}

}  // namespace
