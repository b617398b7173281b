// SPDX-License-Identifier: MIT
#include "snip/snip_print.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_app.hpp"
#include "core/image_data.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace tarvio::snip::print {
namespace {

// Four pixels of four channels need 16 bytes, all 255, so the image is opaque white. Going through
// the real encoder gives a data URL that the print path's own image check accepts.
std::string valid_url() {
  core::image_codec::RgbaImage image{2, 2, std::vector<std::uint8_t>(16, 255)};
  return core::image_data::png_data_url(*core::image_data::encode_png(image));
}

// The input holds a quote and a trailing backslash, the two characters that would end or break the
// string literal if pasted in raw. Both must come out escaped, and the `&&` guard makes the script
// do nothing on a page that has not defined `injectAndPrint`.
TEST(PrintScript, CarriesTheDataUrlAsAJsonString) {
  EXPECT_EQ(print_script("data:x\"y\\"), R"(window.injectAndPrint && window.injectAndPrint("data:x\"y\\");)");
}

// The null app is paired with a good image and the bad images with a good app, so each refusal has
// one possible cause. The second URL has the right PNG prefix but is still refused, so the prefix
// alone is not enough.
TEST(PrintImage, RefusesBeforeTheAppIsReadyAndDamagedImages) {
  platform::fake::FakeMainLoop loop;
  platform::fake::FakeApp app;
  EXPECT_EQ(snip_print_image(nullptr, valid_url(), {}).dump(), R"({"printed":false,"error":"app not ready"})");
  for (const char* bad : {"data:image/jpeg;base64,AAAA", "data:image/png;base64,iVBORw0KGgo=", ""}) {
    EXPECT_EQ(snip_print_image(&app, bad, {}).dump(), R"({"printed":false,"error":"invalid image"})") << bad;
  }
  // The image is checked before the relay window is built, so a refused print leaves no window
  // behind.
  EXPECT_TRUE(app.window_labels().empty());
}

TEST(PrintImage, TestModeReportsTheRequestAndBuildsNoWindow) {
  platform::fake::FakeMainLoop loop;
  platform::fake::FakeApp app;
  test_support::TempDir dir;
  test_support::EnvGuard env;
  env.set("E2E_REPORT", (dir / "report.jsonl").string());
  PrintOptions options;
  options.test_mode = true;
  EXPECT_EQ(snip_print_image(&app, valid_url(), options).dump(), R"({"printed":true})");
  // The parser accepts a single JSON value, so this also fails if the request was reported more
  // than once.
  auto report = nlohmann::json::parse(test_support::read_file(dir / "report.jsonl"));
  EXPECT_EQ(report["event"], "print-requested");
  EXPECT_EQ(report["mode"], "isolated");
  EXPECT_TRUE(app.window_labels().empty());
}

TEST(PrintImage, FirstPrintBuildsTheRelayLaterPrintsReuseIt) {
  platform::fake::FakeMainLoop loop;
  platform::fake::FakeApp app;
  // The pending script is reached without an app, so it is shared by the whole process and a fresh
  // `FakeApp` does not reset it.
  set_pending_print_script("");
  const std::string first = valid_url();
  EXPECT_EQ(snip_print_image(&app, first, {}).dump(), R"({"printed":true})");
  auto window = app.fake_window("print");
  ASSERT_NE(window, nullptr);
  const auto& options = window->options;
  EXPECT_EQ(options.url, "/print.html");
  EXPECT_EQ(options.title, "print");
  EXPECT_EQ(options.width, 800);
  EXPECT_EQ(options.height, 600);
  EXPECT_FALSE(options.visible);
  EXPECT_FALSE(options.decorations);
  EXPECT_EQ(options.init_scripts.size(), 1u);
  EXPECT_TRUE(window->scripts.empty()) << "the page gets the image when it has loaded";
  EXPECT_EQ(pending_print_script(), print_script(first));

  ASSERT_TRUE(options.on_load_finished);
  // The test plays the page load itself by calling the handler, which takes the script from the
  // pending slot and evaluates it in the window.
  options.on_load_finished(*window);
  EXPECT_EQ(window->scripts, std::vector<std::string>{print_script(first)});

  // A 1x1 image encodes to a different URL than the 2x2 one, so the checks below can tell which
  // print a script came from.
  core::image_codec::RgbaImage other{1, 1, {0, 0, 0, 255}};
  const std::string second = core::image_data::png_data_url(*core::image_data::encode_png(other));
  EXPECT_EQ(snip_print_image(&app, second, {}).dump(), R"({"printed":true})");
  // Once the page has loaded, a print is evaluated in the window directly and bypasses the pending
  // slot.
  EXPECT_EQ(window->scripts.back(), print_script(second));
  EXPECT_EQ(pending_print_script(), print_script(first)) << "the slot belongs to the print that built the window";
  EXPECT_EQ(app.window_labels(), std::vector<std::string>{"print"});

  // A page that loads again gets the first image again.
  options.on_load_finished(*window);
  EXPECT_EQ(window->scripts.back(), print_script(first));
}

TEST(PrintImage, AnUnreachableRelayIsReportedToThePage) {
  platform::fake::FakeMainLoop loop;
  platform::fake::FakeApp app;
  platform::WindowOptions relay;
  relay.label = "print";
  // Building the relay by hand gives it no load handler and no print waiting on it, so the next
  // print takes the reuse path and meets the failing `eval`.
  ASSERT_TRUE(app.build_window(relay));
  app.fake_window("print")->fail_operations = {"eval"};
  auto answer = snip_print_image(&app, valid_url(), {});
  EXPECT_EQ(answer["printed"], false);
  EXPECT_EQ(answer["error"], "eval failed");

  // Nothing pending: a load changes nothing.
  set_pending_print_script("");
  inject_print_image(*app.fake_window("print"));
  EXPECT_TRUE(app.fake_window("print")->scripts.empty());
}

// Until the relay page has loaded, only the print that built the window can
// reach it (through the load handler); another one is answered as not
// printed instead of vanishing behind a "printed" answer.
TEST(PrintImage, APrintWhileTheRelayPageLoadsIsRefusedNotLost) {
  platform::fake::FakeMainLoop loop;
  platform::fake::FakeApp app;
  const std::string first = valid_url();
  core::image_codec::RgbaImage other{1, 1, {9, 9, 9, 255}};
  const std::string second = core::image_data::png_data_url(*core::image_data::encode_png(other));
  EXPECT_EQ(snip_print_image(&app, first, {}).dump(), R"({"printed":true})");
  auto window = app.fake_window("print");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(snip_print_image(&app, second, {}).dump(),
            R"({"printed":false,"error":"print page still loading"})");
  EXPECT_TRUE(window->scripts.empty());

  window->options.on_load_finished(*window);
  // Comparing the whole list shows that the refused print was not queued: only the first image
  // arrives on load, and the second must be requested again.
  EXPECT_EQ(window->scripts, std::vector<std::string>{print_script(first)});
  EXPECT_EQ(snip_print_image(&app, second, {}).dump(), R"({"printed":true})");
  EXPECT_EQ(window->scripts.back(), print_script(second));
}

}  // namespace
}  // namespace tarvio::snip::print
