// SPDX-License-Identifier: MIT
#include "shell/updates.hpp"

#include <gtest/gtest.h>

#include "platform/fake/updater_fake.hpp"

namespace {

using nlohmann::json;
using platform::FakeUpdater;
using tarvio::shell::updates::UpdatePorts;
using tarvio::shell::updates::UpdateService;

platform::UpdateOffer offer_of(std::string version) {
  return {std::move(version), "Fixes", "2026-12-01T10:00:00Z", "0.14.1", "https://u.example/p.tar.gz", "c2ln"};
}

FakeUpdater::Script answering(platform::Result<std::optional<platform::UpdateOffer>> check) {
  FakeUpdater::Script script;
  script.check = std::move(check);
  return script;
}

struct Recorded {
  std::vector<json> progress;
  int releases = 0;
  UpdatePorts ports() {
    return {[this](const json& payload) { progress.push_back(payload); }, [this] { ++releases; }, {"--flag"}};
  }
};

TEST(UpdateService, CheckAnswersTheOfferInThePagesShapeOrNull) {
  auto updater = std::make_shared<FakeUpdater>(answering(offer_of("0.15.0")));
  UpdateService service(updater, "");
  auto answer = service.check();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->dump(),
            R"({"version":"0.15.0","body":"Fixes","date":"2026-12-01T10:00:00Z","currentVersion":"0.14.1"})");
  updater->set_script(answering(std::optional<platform::UpdateOffer>{}));
  EXPECT_EQ(service.check(), nlohmann::ordered_json(nullptr));
  updater->set_script(answering(std::unexpected(platform::Error{platform::ErrorCode::Failed, "feed status 404"})));
  EXPECT_EQ(service.check(), std::unexpected(std::string("feed status 404")));
}

// The page names a version; only the one the last check offered is fetched,
// and a later check without an offer withdraws it.
TEST(UpdateService, InstallsOnlyTheOfferedVersionAndReportsProgressInOrder) {
  auto script = answering(offer_of("0.15.0"));
  script.content_length = 300;
  script.chunks = {100, 200};
  auto updater = std::make_shared<FakeUpdater>(script);
  UpdateService service(updater, "");
  Recorded recorded;
  EXPECT_FALSE(service.download_and_install("0.15.0", recorded.ports()));  // nothing checked yet
  ASSERT_TRUE(service.check());
  EXPECT_EQ(service.download_and_install("0.16.0", recorded.ports()),
            std::unexpected(std::string("no update 0.16.0 is offered")));
  EXPECT_EQ(updater->calls().downloads, 0);
  ASSERT_EQ(service.download_and_install("0.15.0", recorded.ports()), nlohmann::ordered_json(nullptr));
  EXPECT_EQ(json(recorded.progress).dump(),
            R"([{"data":{"contentLength":300},"event":"Started"},{"data":{"chunkLength":100},"event":"Progress"},)"
            R"({"data":{"chunkLength":200},"event":"Progress"},{"event":"Finished"}])");
  EXPECT_EQ(updater->calls().installs, 1);

  script.check = std::optional<platform::UpdateOffer>{};
  updater->set_script(script);
  ASSERT_TRUE(service.check());
  EXPECT_FALSE(service.download_and_install("0.15.0", recorded.ports()));
}

TEST(UpdateService, FailedStepsAndAnUnknownLengthReachThePage) {
  auto script = answering(offer_of("0.15.0"));
  script.chunks = {10};
  script.download_error = platform::Error{platform::ErrorCode::Failed, "signature check failed"};
  auto updater = std::make_shared<FakeUpdater>(script);
  UpdateService service(updater, "");
  Recorded recorded;
  ASSERT_TRUE(service.check());
  EXPECT_EQ(service.download_and_install("0.15.0", recorded.ports()),
            std::unexpected(std::string("signature check failed")));
  EXPECT_EQ(updater->calls().installs, 0);
  ASSERT_EQ(recorded.progress.size(), 2u);
  EXPECT_EQ(recorded.progress[0].dump(), R"({"data":{},"event":"Started"})");
}

// A package refused for what it is answers a code of its own, so the page
// can say so and offer no retry; other failures pass their text on.
TEST(UpdateService, RefusedPackagesAnswerTheirOwnCodes) {
  struct Case {
    platform::Error error;
    std::string answer;
  } cases[] = {
      {platform::refuse_update(platform::UpdateRefusal::Signature, "the package does not match").error(),
       "update_refused_signature"},
      {platform::refuse_update(platform::UpdateRefusal::Version, "offered as 60.0.0, signed as 0.14.1").error(),
       "update_refused_version"},
      {platform::Error{platform::ErrorCode::Failed, "update package: answered HTTP 404"},
       "update package: answered HTTP 404"},
  };
  for (const auto& c : cases) {
    auto script = answering(offer_of("0.15.0"));
    script.download_error = c.error;
    UpdateService service(std::make_shared<FakeUpdater>(script), "");
    Recorded recorded;
    ASSERT_TRUE(service.check());
    EXPECT_EQ(service.download_and_install("0.15.0", recorded.ports()), std::unexpected(c.answer)) << c.error.message;
  }
}

TEST(UpdateService, RestartReleasesTheLockAndPassesTheArguments) {
  auto updater = std::make_shared<FakeUpdater>(answering(std::optional<platform::UpdateOffer>{}));
  UpdateService service(updater, "");
  Recorded recorded;
  EXPECT_TRUE(service.restart(recorded.ports()));
  EXPECT_EQ(recorded.releases, 1);
  EXPECT_EQ(updater->calls().restart_args, std::vector<std::string>{"--flag"});
}

TEST(UpdateService, WithoutAnUpdaterEveryCommandAnswersWhy) {
  UpdateService service(nullptr, "updater public key: bad length");
  Recorded recorded;
  const auto why = std::unexpected(std::string("updater public key: bad length"));
  EXPECT_EQ(service.check(), why);
  EXPECT_EQ(service.download_and_install("1.0.0", recorded.ports()), why);
  EXPECT_EQ(service.restart(recorded.ports()), why);
  EXPECT_EQ(recorded.releases, 0);
}

// Pieces that arrive within the interval are summed; the first goes at once
// and the rest is sent before "Finished", so the page's sum stays the size.
TEST(ProgressCoalescer, SumsPiecesPerIntervalAndKeepsTheTotal) {
  using Kind = platform::DownloadEvent::Kind;
  using std::chrono::milliseconds;
  const auto start = std::chrono::steady_clock::time_point{};
  auto now = start;
  std::vector<std::string> sent;
  tarvio::shell::updates::ProgressCoalescer coalescer([&sent](const json& payload) { sent.push_back(payload.dump()); },
                                                      milliseconds(100), [&now] { return now; });
  struct Step {
    int at_ms;
    platform::DownloadEvent event;
  };
  const std::vector<Step> steps = {
      {0, {Kind::Started, 1000, 0}},   {0, {Kind::Progress, {}, 10}},   {20, {Kind::Progress, {}, 20}},
      {60, {Kind::Progress, {}, 30}},  {100, {Kind::Progress, {}, 40}}, {150, {Kind::Progress, {}, 50}},
      {160, {Kind::Progress, {}, 60}}, {170, {Kind::Finished, {}, 0}},
  };
  for (const auto& step : steps) {
    now = start + milliseconds(step.at_ms);
    coalescer(step.event);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"data":{"contentLength":1000},"event":"Started"})",
                      R"({"data":{"chunkLength":10},"event":"Progress"})",
                      R"({"data":{"chunkLength":90},"event":"Progress"})",
                      R"({"data":{"chunkLength":110},"event":"Progress"})",
                      R"({"event":"Finished"})",
                  }));
}

TEST(UpdateFeed, ATestPortReplacesOnlyTheBaseAndOnlyWhenItIsAPort) {
  using tarvio::shell::updates::endpoint_on_loopback_port;
  constexpr std::string_view base = "http://127.0.0.1:1";
  constexpr std::string_view endpoint = "http://127.0.0.1:1/updates/tarvio/latest.json";
  struct Case {
    std::string_view port;
    std::string_view expected;
  };
  const Case cases[] = {
      {"41234", "http://127.0.0.1:41234/updates/tarvio/latest.json"},
      {"1", "http://127.0.0.1:1/updates/tarvio/latest.json"},
      {"65535", "http://127.0.0.1:65535/updates/tarvio/latest.json"},
      {"65536", endpoint},
      {"0", endpoint},
      {"080", endpoint},
      {"", endpoint},
      {" 80", endpoint},
      {"80@evil.example", endpoint},
      {"80/x", endpoint},
      {"999999", endpoint},
  };
  for (const auto& c : cases) EXPECT_EQ(endpoint_on_loopback_port(endpoint, base, c.port), c.expected) << c.port;
  EXPECT_EQ(endpoint_on_loopback_port("https://updates.example/latest.json", base, "41234"),
            "https://updates.example/latest.json");
  EXPECT_EQ(endpoint_on_loopback_port(endpoint, "", "41234"), endpoint);
}

}  // namespace
