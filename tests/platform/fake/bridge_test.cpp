// SPDX-License-Identifier: MIT
#include "platform/bridge.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_app.hpp"
#include "platform/folder_assets.hpp"
#include "test_support/temp_dir.hpp"

namespace platform {
namespace {

// Checks the ways native code and its pages meet: the scripts that call page functions, the URLs
// that count as the application's own, the single reply to a command, and the lookup of page files
// in a folder. A reply given on a worker thread waits until the main loop is drained, so the
// responder tests create a FakeMainLoop before any responder.
TEST(PageFunctions, ExactGuardedScripts) {
  EXPECT_EQ(page_function_script("__qzTrayFit", std::nullopt),
            "window.__qzTrayFit && window.__qzTrayFit();");
  // The argument is written as JSON, so the quote inside the string is escaped and cannot end the
  // script's literal early.
  EXPECT_EQ(page_function_script("injectAndPrint", nlohmann::json("data:image/png;base64,AA\"")),
            "window.injectAndPrint && window.injectAndPrint(\"data:image/png;base64,AA\\\"\");");
  EXPECT_EQ(page_function_script("__onPinHostSnapshot", nlohmann::json{{"pins", nlohmann::json::array()}}),
            "window.__onPinHostSnapshot && window.__onPinHostSnapshot({\"pins\":[]});");
  EXPECT_EQ(event_dispatch_script("account://login-request", nullptr),
            "window.__TARVIO_IPC__ && window.__TARVIO_IPC__.__dispatchEvent("
            "{\"event\":\"account://login-request\",\"payload\":null});");
}

TEST(AssetOrigin, OnlyTheApplicationOriginCounts) {
  EXPECT_TRUE(is_asset_url("tarvio-app://localhost/settings/index.html"));
  EXPECT_TRUE(is_asset_url("tarvio-app://localhost"));
  // The first entry starts with the full origin text, so a plain prefix test would accept it. The
  // origin must be followed by a slash or the end of the URL.
  for (const char* other : {"tarvio-app://localhost.evil/x", "tarvio-app://other/x", "tarvio://auth/callback",
                            "data:text/html,x", "http://localhost/", "about:blank", ""}) {
    EXPECT_FALSE(is_asset_url(other)) << other;
  }
  EXPECT_EQ(asset_url("/settings/index.html"), "tarvio-app://localhost/settings/index.html");
  EXPECT_EQ(asset_url("data:text/html,x"), "data:text/html,x");
}

TEST(Responder, AnswersExactlyOnceEvenWhenDropped) {
  fake::FakeMainLoop loop;
  auto captured = std::make_shared<fake::CapturedReply>();
  {
    auto responder = fake::capturing_responder(captured);
    responder->resolve(nlohmann::ordered_json{{"b", 1}, {"a", 2}});
    // The first answer stands and this one is ignored. With the responder dropped unanswered in
    // the next block, that makes two replies in all.
    responder->reject("late");
  }
  {
    auto dropped = fake::capturing_responder(captured);
  }
  auto replies = captured->snapshot();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].envelope(), "{\"ok\":true,\"value\":{\"b\":1,\"a\":2}}");
  EXPECT_EQ(replies[1].envelope(), "{\"ok\":false,\"error\":\"command dropped without an answer\"}");
}

TEST(Responder, AnswersFromWorkersReachTheMainThread) {
  fake::FakeMainLoop loop;
  std::atomic<bool> on_main{false};
  auto responder = std::make_shared<Responder>([&](Reply) { on_main = is_main_thread(); });
  std::thread([responder] { responder->resolve(1); }).join();
  // The join guarantees that resolve() has returned. Had the callback run on the worker, it would
  // have stored false and the drain below would not change that.
  EXPECT_FALSE(on_main);
  loop.drain();
  EXPECT_TRUE(on_main);
}

TEST(FolderAssets, ServesFilesAndRefusesEscapes) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir / "pages" / "settings");
  test_support::write_file(dir / "pages" / "settings" / "index.html", "<p>hi</p>");
  // This file exists just above the served root, so a 404 for it means the path was refused, not
  // that nothing was there.
  test_support::write_file(dir / "secret.txt", "no");
  auto source = create_folder_asset_source(dir / "pages");
  auto page = source->resolve("/settings/index.html?lang=en");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.mime_type, "text/html");
  EXPECT_EQ(page.body, "<p>hi</p>");
  EXPECT_EQ(source->resolve("/settings/").body, "<p>hi</p>");
  // "/settings" without the final slash names a folder and gets 404, while "/settings/" serves its
  // index.html.
  for (const char* refused : {"/../secret.txt", "/settings/../../secret.txt", "/missing.js", "/settings"}) {
    EXPECT_EQ(source->resolve(refused).status, 404) << refused;
  }
}

}  // namespace
}  // namespace platform
