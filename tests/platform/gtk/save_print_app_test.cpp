// SPDX-License-Identifier: MIT
// Saving and printing in the real GTK application: a page invokes the
// commands through the bridge and the real dispatcher, the file lands on
// disk, the save dialog is driven with xdotool, and the print relay's page
// asks for the print once per image.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <gdk/gdkx.h>
#undef None
#undef Bool

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include "platform/gtk/gtk_internal.hpp"
#include "platform/app.hpp"
#include "platform/folder_assets.hpp"
#include "core/commands.hpp"
#include "core/image_codec.hpp"
#include "app/command_table.hpp"
#include "app/lib.hpp"
#include "snip/snip_print.hpp"
#include "snip/snip_state.hpp"
#include "core/state.hpp"
#include "core/upload_queue.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/pump.hpp"

namespace tarvio {
namespace {

// Each parent_path() drops one part of this file's path: the file name, then gtk, platform and
// tests, which leaves the root of the source tree.
std::filesystem::path source_root() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

// Saving through a real page and dialog: longer than the kit's default.
template <typename Pred>
bool wait_until(Pred pred) {
  // Pumps the main loop between checks, so pages, dialogs and commands make progress while the
  // test waits. A plain sleep here would stall them.
  return test_support::pump_until(pred, std::chrono::seconds(30));
}

// A page that paints a 40 × 30 red canvas and saves it in the given mode,
// then reports the answer through snip_debug_event.
constexpr const char* kSavePage = R"js(<!doctype html><html><body><script>
(async () => {
  const canvas = document.createElement("canvas");
  canvas.width = 40; canvas.height = 30;
  const g = canvas.getContext("2d");
  g.fillStyle = "rgb(255,0,0)"; g.fillRect(0, 0, 40, 30);
  const mode = new URLSearchParams(location.search).get("mode");
  const ipc = window.__TARVIO_IPC__;
  const answer = await ipc.invoke("snip_save_image", {request: {pngDataUrl: canvas.toDataURL("image/png"),
      rect: {x: 5, y: 6, width: 40, height: 30}, displayId: 3, mode}});
  await ipc.invoke("snip_debug_event", {name: "saved", detail: answer});
})();
</script></body></html>)js";

// Builds the application over two temporary folders: `pages` is what it serves, `out` takes
// everything it writes. `app` is declared last and so destroyed first, while the folders, the
// environment and the session state still exist.
struct SavePrintApp : ::testing::Test {
  test_support::TempDir pages;
  test_support::TempDir out;
  test_support::EnvGuard env;
  std::shared_ptr<snip::SnipStateHolder> snips = std::make_shared<snip::SnipStateHolder>();
  std::unique_ptr<platform::Application> app;

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_FAIL() << "no DISPLAY: run under scripts/xsession (xvfb)";
    // The page's answer comes back through this file: the page sends snip_debug_event, and
    // report_line() looks for the event by its name.
    env.set("E2E_REPORT", (out / "report.jsonl").string());
    // With XDG_CONFIG_HOME unset, the configuration folder is derived from HOME, so both lines
    // together keep the user's real settings out of the test.
    env.set("HOME", out.path().string());
    env.unset("XDG_CONFIG_HOME");
    platform::AppBuilder builder;
    auto settings = std::shared_ptr<core::state::AppState>(new core::state::AppState{});
    settings->config_path = out / "config.json";
    builder.states->manage(settings);
    // The same holder the fixture keeps, so the tests can prepare and inspect the state the
    // commands work on.
    builder.states->manage(snips);
    builder.states->manage(std::make_shared<core::upload_queue::SyncStateHolder>());
    builder.command_handler = app::invoke_handler;
    platform::AppContext context;
    context.assets = platform::create_folder_asset_source(pages.path());
    auto built = platform::build_application(std::move(builder), std::move(context), {"test"});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a null
    // `app`.
    ASSERT_TRUE(built) << built.error().message;
    app = std::move(*built);
    app::set_app_handle(app.get());
    test_support::write_file(pages / "save.html", kSavePage);
  }

  // A session whose only overlay is an empty window, and the saving page in
  // a window of its own (the finish closes the overlay, and the page must
  // live on to report its answer).
  void start_session_with_page(const std::string& mode) {
    test_support::write_file(pages / "blank.html", "<!doctype html><html><body></body></html>");
    // The number in the label matches the displayId 3 that the page sends, and the same label goes
    // into overlay_labels below.
    open("overlay-3", "/blank.html");
    {
      // The session is marked active by hand, with no capture taken. The block releases the mutex
      // before the saving page opens.
      auto& guarded = *snips->controller->state;
      std::lock_guard lock(guarded.mutex);
      guarded.value.active = true;
      guarded.value.overlay_labels = {"overlay-3"};
    }
    // The page reads the mode from its query and puts it in the request: "quick" opens
    // /save.html?mode=quick.
    open("saver", "/save.html?mode=" + mode);
  }

  // A failed ASSERT here leaves only this function. The calling test goes on and then fails in its
  // own wait.
  void open(const std::string& label, const std::string& url) {
    platform::WindowOptions options;
    options.label = label;
    options.url = url;
    options.width = 300;
    options.height = 200;
    ASSERT_TRUE(app->build_window(options));
  }

  // Reads the report from the start on each call and returns the first line with this name. A file
  // that does not exist yet simply gives no lines, so callers can poll.
  std::optional<nlohmann::json> report_line(const std::string& name) {
    std::ifstream in(out / "report.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      // The `false` turns exceptions off: a line that is not complete JSON yet comes back as
      // discarded and is skipped until a later poll.
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (!parsed.is_discarded() && parsed.value("name", "") == name) return parsed;
    }
    return std::nullopt;
  }

  bool session_active() {
    std::lock_guard lock(snips->controller->state->mutex);
    return snips->controller->state->value.active;
  }
};

void expect_red_png(const std::filesystem::path& path) {
  auto text = test_support::read_file(path);
  auto decoded = core::image_codec::decode_png(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  ASSERT_TRUE(decoded) << path;
  EXPECT_EQ(decoded->width, 40u);
  EXPECT_EQ(decoded->height, 30u);
  // Four bytes per pixel, so 40 x 30 gives 1200 steps. ASSERT stops at the first wrong pixel
  // instead of reporting hundreds.
  for (std::size_t i = 0; i < decoded->rgba.size(); i += 4) {
    ASSERT_EQ(decoded->rgba[i], 255);
    ASSERT_EQ(decoded->rgba[i + 1], 0);
    ASSERT_EQ(decoded->rgba[i + 3], 255);
  }
}

TEST_F(SavePrintApp, TestModeSaveWritesTheSelectionAndEndsTheSession) {
  // Set before the page is opened, since the page invokes the save as soon as it loads.
  env.set("E2E", "1");
  // The test does not create this folder, so the save has to.
  env.set("E2E_SAVE_DIR", (out / "saves/").string());
  start_session_with_page("quick");
  std::optional<nlohmann::json> line;
  // The predicate also stores what it finds, so `line` holds the report once the wait succeeds.
  ASSERT_TRUE(wait_until([&] { return (line = report_line("saved")).has_value(); }));
  const auto& answer = (*line)["detail"];
  ASSERT_EQ(answer["saved"], true) << line->dump();
  EXPECT_EQ(answer["format"], "png");
  EXPECT_EQ(answer["width"], 40);
  const std::string path = answer["path"];
  // Only the start of the name is compared, as the rest differs from run to run.
  EXPECT_TRUE(path.starts_with((out / "saves" / "quick-Screenshot-").string())) << path;
  expect_red_png(path);
  // Checked without waiting: the session must be over by the time the page has its answer. The
  // overlay may need more turns of the loop to close, so that is waited for.
  EXPECT_FALSE(session_active());
  EXPECT_TRUE(wait_until([&] { return app->window("overlay-3") == nullptr; })) << "the overlay closes";
}

// Asks for a mapped dialog, not just a visible one, because the test goes on to take its X window
// id and have xdotool activate it.
GtkWidget* open_save_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
        gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
      found = GTK_WIDGET(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

TEST_F(SavePrintApp, DialogSaveTypedWithTheKeyboardWritesTheChosenFile) {
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_FAIL() << "xdotool missing (Debian package xdotool)";
  // Test mode would save without a dialog, so a value inherited from the environment is cleared.
  env.unset("E2E");
  start_session_with_page("dialog");
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(wait_until([&] { return (dialog = open_save_dialog()) != nullptr; }));
  auto* overlay = dynamic_cast<platform::gtk::WebWindow*>(app->window("overlay-3").get());
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), overlay->gtk_window()) << "transient for the overlay";
  {
    // The lock covers this one check. Held during the pumping below, it could block the save that
    // has to change the same state.
    std::lock_guard lock(snips->controller->state->mutex);
    EXPECT_TRUE(snips->controller->state->value.saving) << "the flag is set while the dialog is open";
  }
  // The upper-case extension is deliberate: the format must come out as "jpeg", while the path
  // stays exactly as typed.
  const auto target = out / "typed.JPG";
  const auto xid = GDK_WINDOW_XID(gtk_widget_get_window(dialog));
  // Ctrl+A selects the suggested name so that the typed path replaces it, and the pause lets the
  // entry catch up before Return. The 20 second timeout covers only the activation, the one step
  // that waits for the window manager.
  const std::string command = "timeout 20 xdotool windowactivate --sync " + std::to_string(xid) +
                              " && xdotool key --clearmodifiers ctrl+a && xdotool type --delay 15 '" +
                              target.string() + "' && sleep 0.3 && xdotool key Return";
  // Runs on a second thread, because the dialog handles the keys only while this thread pumps the
  // loop. On an early return, the future's destructor waits for the shell to finish.
  auto typing = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
  // A wait of zero seconds only polls, so the loop keeps running between checks.
  ASSERT_TRUE(wait_until([&] { return typing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  // The steps are joined with &&, so zero means that each of them succeeded.
  ASSERT_EQ(typing.get(), 0);
  std::optional<nlohmann::json> line;
  ASSERT_TRUE(wait_until([&] { return (line = report_line("saved")).has_value(); }));
  EXPECT_EQ((*line)["detail"]["saved"], true) << line->dump();
  EXPECT_EQ((*line)["detail"]["format"], "jpeg");
  EXPECT_EQ((*line)["detail"]["path"], target.string());
  auto bytes = test_support::read_file(target);
  ASSERT_GT(bytes.size(), 2u);
  // The file must really start as a JPEG, whatever its name says. The cast matters where char is
  // signed: 0xFF would otherwise compare as -1.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xD8);
  EXPECT_FALSE(session_active());
  EXPECT_TRUE(wait_until([&] { return app->window("overlay-3") == nullptr; })) << "the overlay closes";
}

TEST_F(SavePrintApp, PrintRelayAsksForThePrintOncePerImage) {
  env.unset("E2E");
  // The relay page under test is the real one, copied into the folder the application serves.
  std::filesystem::copy_file(source_root() / "pages" / "print.html", pages / "print.html");
  int prints = 0;
  snip::print::PrintOptions options;
  // The callback runs later, from the main loop, and counts through a reference, so `prints` has
  // to outlive the waits below.
  options.on_print = [&prints](platform::Window&) {
    ++prints;
    return true;  // no system dialog in a test
  };
  // 2 x 2 pixels of four bytes make the 16 bytes given here.
  core::image_codec::RgbaImage image{2, 2, std::vector<std::uint8_t>(16, 200)};
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(core::image_codec::encode_png_into(image.rgba.data(), 2, 2, {}, png));
  std::string url = "data:image/png;base64,";
  // Appends to `url`, so the data URL prefix has to be in place first.
  core::image_codec::base64_encode_append(png.data(), png.size(), url);

  // "printed" means that the image was accepted, as the count rises only later. Nothing pumps the
  // loop between this call and the next, so the page cannot finish loading in between.
  EXPECT_EQ(snip::print::snip_print_image(app.get(), url, options).dump(), R"({"printed":true})");
  // The page has not loaded yet: a second print cannot reach it and says so.
  EXPECT_EQ(snip::print::snip_print_image(app.get(), url, options).dump(),
            R"({"printed":false,"error":"print page still loading"})");
  ASSERT_TRUE(wait_until([&] { return prints == 1; }));
  auto relay = app->window("print");
  ASSERT_NE(relay, nullptr);
  // value_or(true) makes a failed query count as visible, which fails the check.
  EXPECT_EQ(relay->is_visible().value_or(true), false);
  // The page is loaded by now, so the same window takes the second image; the label list below
  // shows that no other was opened.
  EXPECT_EQ(snip::print::snip_print_image(app.get(), url, options).dump(), R"({"printed":true})");
  ASSERT_TRUE(wait_until([&] { return prints == 2; }));
  EXPECT_EQ(app->window_labels(), std::vector<std::string>{"print"});
  // Nothing more comes: one print per image.
  auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  // The predicate looks only at the clock: this pumps for half a second so that a surplus print
  // would get its chance to arrive.
  wait_until([&] { return std::chrono::steady_clock::now() > settle; });
  EXPECT_EQ(prints, 2);
}

}  // namespace
}  // namespace tarvio
