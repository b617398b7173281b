// SPDX-License-Identifier: MIT
// The GTK application under Xvfb: window operations from other threads, the
// bridge round trip, and the origin and navigation rules.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <future>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "platform/backdrop.hpp"
#include "platform/folder_assets.hpp"
#include "platform/main_thread.hpp"
#include "platform/shared_pixels.hpp"
#include "platform/wheel_clicks.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/pump.hpp"

namespace platform {
namespace {

// Pumps the GTK loop instead of sleeping.
// Page loads on a busy machine take longer than the kit's default.
template <typename Pred>
bool wait_until(Pred pred) {
  return test_support::pump_until(pred, std::chrono::seconds(20));
}

struct GtkApp : ::testing::Test {
  test_support::TempDir pages;
  std::mutex mutex;
  std::map<std::string, nlohmann::json> received;  // command → args
  std::unique_ptr<Application> app;
  std::filesystem::path web_process_modules;  // none unless a test names them
  // Runs before a command is answered, on the main thread.
  std::function<void(App&, const std::string&)> before_answer;

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_FAIL() << "no DISPLAY: run under scripts/xsession (xvfb)";
    AppBuilder builder;
    builder.command_handler = [this](App& app, CommandRequest request) {
      if (request.name == "nope") return false;
      if (before_answer) before_answer(app, request.name);
      {
        std::lock_guard lock(mutex);
        received[request.name] = request.args;
      }
      if (request.name == "fail") {
        request.responder->reject("it failed");
      } else {
        request.responder->resolve(request.args);
      }
      return true;
    };
    AppContext context;
    context.assets = create_folder_asset_source(pages.path());
    context.web_process_modules = web_process_modules;
    // The program passes its generated table; this stand-in keeps its shape
    // for listening: "settings" and "overlay-*" only.
    context.plugin_access = [](std::string_view label, std::string_view plugin,
                               std::string_view command) -> Result<void> {
      if (label == "settings" || (label.starts_with("overlay-") && plugin == "event")) return {};
      return fail(ErrorCode::InvalidArgument,
                  std::string(plugin) + "." + std::string(command) + " not allowed on window `" +
                      std::string(label) + "`");
    };
    auto built = build_application(std::move(builder), std::move(context), {"test"});
    ASSERT_TRUE(built) << built.error().message;
    app = std::move(*built);
  }

  bool got(const std::string& command) {
    std::lock_guard lock(mutex);
    return received.contains(command);
  }
  nlohmann::json args_of(const std::string& command) {
    std::lock_guard lock(mutex);
    return received[command];
  }

  void page(const std::string& name, const std::string& script) {
    test_support::write_file(pages / (name + ".html"),
                             "<!doctype html><html><body><script>" + script + "</script></body></html>");
  }

  // A 320 × 200 window at the screen's top-left corner, without a frame:
  // where xdotool's clicks land.
  static WindowOptions at_corner(const std::string& label, const std::string& url) {
    WindowOptions options;
    options.label = label;
    options.url = url;
    options.width = 320;
    options.height = 200;
    options.x = 0;
    options.y = 0;
    options.decorations = false;
    return options;
  }

  std::shared_ptr<Window> open(const std::string& label, const std::string& url) {
    WindowOptions options;
    options.label = label;
    options.url = url;
    options.width = 320;
    options.height = 200;
    auto window = app->build_window(options);
    EXPECT_TRUE(window) << (window ? "" : window.error().message);
    return window ? *window : nullptr;
  }
};

TEST_F(GtkApp, CommandsRoundTripWithValuesErrorsAndNotFound) {
  page("roundtrip", R"(
    const ipc = window.__TARVIO_IPC__;
    (async () => {
      const echoed = await ipc.invoke("echo", {n: 1, s: "x"});
      let failed = null, missing = null;
      try { await ipc.invoke("fail"); } catch (e) { failed = e; }
      try { await ipc.invoke("nope"); } catch (e) { missing = e; }
      await ipc.invoke("report", {echoed, failed, missing});
    })();)");
  open("roundtrip", "/roundtrip.html");
  ASSERT_TRUE(wait_until([&] { return got("report"); }));
  auto report = args_of("report");
  EXPECT_EQ(report["echoed"], (nlohmann::json{{"n", 1}, {"s", "x"}}));
  EXPECT_EQ(report["failed"], "it failed");
  EXPECT_EQ(report["missing"], "Command nope not found");
}

// Windows without a title of their own (the save dialog) and the window list
// show the application's name, not the process name.
// The program's own end runs after a termination signal too: the loop ends
// with 128 + the signal, as a quit with that code would.
TEST_F(GtkApp, TerminationSignalsEndTheLoopAsAQuitDoes) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    post_to_main([signal] { ::raise(signal); });
    EXPECT_EQ(app->run(), 128 + signal) << strsignal(signal);
  }
}

TEST_F(GtkApp, TheApplicationIsNamedAfterTheProduct) { EXPECT_STREQ(g_get_application_name(), "Tarvio"); }

TEST_F(GtkApp, CanvasFiltersAreOnInEveryView) {
  // WebKitGTK leaves canvas filters off unless the view enables them; a blur
  // through ctx.filter must change pixels, not just be accepted. (It applies
  // them only to canvases in the document.)
  page("filters", R"JS(
    const c = document.createElement("canvas");
    c.width = c.height = 20;
    document.body.appendChild(c);
    const ctx = c.getContext("2d");
    ctx.fillStyle = "#fff"; ctx.fillRect(0, 0, 20, 20);
    ctx.fillStyle = "#000"; ctx.fillRect(10, 0, 10, 20);
    const has = "filter" in ctx;
    ctx.filter = "blur(3px)";
    ctx.drawImage(c, 0, 0);
    const edge = ctx.getImageData(9, 10, 1, 1).data[0];
    window.__TARVIO_IPC__.invoke("filters-" + location.search.slice(1), {has, filter: ctx.filter, edge});)JS");
  open("settings", "/filters.html?first");
  open("overlay-1", "/filters.html?related");
  ASSERT_TRUE(wait_until([&] { return got("filters-first") && got("filters-related"); }));
  for (const char* name : {"filters-first", "filters-related"}) {
    auto result = args_of(name);
    EXPECT_EQ(result["has"], true) << name;
    EXPECT_EQ(result["filter"], "blur(3px)") << name;
    EXPECT_LT(result["edge"].get<int>(), 250) << name << ": the blur left the white edge untouched";
  }
}

struct GtkAppWithModules : GtkApp {
  GtkAppWithModules() { web_process_modules = TARVIO_WEB_PROCESS_MODULES; }
};

// The web processes this process started, by the maps of each.
std::vector<std::string> web_process_maps() {
  std::vector<std::string> maps;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    long parent = 0;
    rest >> state >> parent;
    if (parent != ::getpid() || line.substr(open + 1, close - open - 1) != "WebKitWebProces") continue;
    std::ifstream map_file(entry.path() / "maps");
    maps.emplace_back(std::istreambuf_iterator<char>(map_file), std::istreambuf_iterator<char>());
  }
  return maps;
}

TEST_F(GtkAppWithModules, WebProcessesLoadTheProgramsModule) {
  page("plain", R"(window.__TARVIO_IPC__.invoke("loaded");)");
  open("settings", "/plain.html");
  ASSERT_TRUE(wait_until([&] { return got("loaded"); }));
  const auto maps = web_process_maps();
  ASSERT_FALSE(maps.empty()) << "no web process of ours";
  for (const auto& map : maps) EXPECT_NE(map.find("/tarvio_web_process.so"), std::string::npos);
}

// Pixels shared with a page are there when the answer that follows reaches
// it: whole rows read by their name into the page's array, as they were,
// until the last row has been read.
TEST_F(GtkAppWithModules, APageReadsSharedPixelsByTheirNameBeforeTheAnswer) {
  std::vector<std::uint8_t> rgba(3 * 2 * 4);
  std::iota(rgba.begin(), rgba.end(), std::uint8_t{200});
  auto pixels = SharedPixels::from_rgba(rgba.data(), 3, 2);
  ASSERT_TRUE(pixels);
  before_answer = [&](App& app, const std::string& command) {
    if (command == "ask") {
      EXPECT_TRUE(app.window("settings")->share_pixels("frozen-1-1", pixels));
    }
  };
  page("read", R"(
    const ipc = window.__TARVIO_IPC__;
    ipc.invoke("ask", {}).then(() => {
      const row = new Uint8ClampedArray(12);
      const read = (name, into, first) => [window.tarvioReadPixels(name, into, first), Array.from(into)];
      ipc.invoke("read", {
        wrongName: window.tarvioReadPixels("frozen-9-9", row, 0),
        noWholeRow: window.tarvioReadPixels("frozen-1-1", new Uint8ClampedArray(11), 0),
        pastTheEnd: window.tarvioReadPixels("frozen-1-1", row, 2),
        first: read("frozen-1-1", new Uint8ClampedArray(12), 0),
        rest: read("frozen-1-1", new Uint8ClampedArray(48), 1),
        readAlready: window.tarvioReadPixels("frozen-1-1", row, 0),
      });
    });)");
  open("settings", "/read.html");
  ASSERT_TRUE(wait_until([&] { return got("read"); }));
  const auto read = args_of("read");
  EXPECT_EQ(read["wrongName"], 0);
  EXPECT_EQ(read["noWholeRow"], 0);
  EXPECT_EQ(read["pastTheEnd"], 0);
  EXPECT_EQ(read["first"][0], 1);
  EXPECT_EQ(read["first"][1].get<std::vector<int>>(), std::vector<int>(rgba.begin(), rgba.begin() + 12));
  EXPECT_EQ(read["rest"][0], 1) << "only one row was left";
  auto rest = read["rest"][1].get<std::vector<int>>();
  rest.resize(12);
  EXPECT_EQ(rest, std::vector<int>(rgba.begin() + 12, rgba.end()));
  EXPECT_EQ(read["readAlready"], 0) << "the last row read, the file is gone";
}

TEST_F(GtkApp, NavigationToOtherOriginsAndForeignPagesAreRefused) {
  page("navigate", R"(
    location.href = "data:text/html,<p>away</p>";
    window.open("data:text/html,<p>popup</p>");
    setTimeout(() => window.__TARVIO_IPC__.invoke("stayed", {href: location.href}), 500);)");
  auto window = open("navigate", "/navigate.html");
  ASSERT_TRUE(wait_until([&] { return got("stayed"); }));
  EXPECT_EQ(args_of("stayed")["href"], "tarvio-app://localhost/navigate.html");
  EXPECT_EQ(app->window_labels().size(), 1u);

  // A page the back end itself opened from another origin loads, but its
  // messages never reach the command handler.
  open("foreign", "data:text/html,<script>window.__TARVIO_IPC__.invoke('foreign',{}).catch(function(e){"
                  "document.title=String(e)})</script>");
  auto foreign = app->window("foreign");
  ASSERT_TRUE(wait_until([&] { return foreign->url().value_or("").starts_with("data:"); }));
  page("after", "window.__TARVIO_IPC__.invoke('after', {});");
  open("after", "/after.html");
  ASSERT_TRUE(wait_until([&] { return got("after"); }));
  EXPECT_FALSE(got("foreign"));
}

TEST_F(GtkApp, WindowOperationsFromAWorkerThread) {
  page("blank", "");
  auto window = open("ops", "/blank.html");
  ASSERT_NE(window, nullptr);
  auto worker = std::async(std::launch::async, [window] {
    std::vector<bool> seen;
    (void)window->set_always_on_top(true);
    seen.push_back(window->is_always_on_top().value_or(false));
    (void)window->set_always_on_top(false);
    seen.push_back(window->is_always_on_top().value_or(true));
    (void)window->hide();
    seen.push_back(window->is_visible().value_or(true));
    (void)window->show();
    seen.push_back(window->is_visible().value_or(false));
    seen.push_back(window->scale_factor().value_or(0) == 1.0);
    seen.push_back(window->outer_size().value_or(Size{}).width > 0);
    seen.push_back(window->set_ignore_cursor_events(true).has_value());
    seen.push_back(window->set_ignore_cursor_events(false).has_value());
    (void)window->destroy();
    seen.push_back(window->show().error().code == ErrorCode::NotFound);
    return seen;
  });
  ASSERT_TRUE(wait_until([&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(worker.get(), (std::vector<bool>{true, false, false, true, true, true, true, true, true}));
  EXPECT_EQ(app->window("ops"), nullptr);
}

TEST_F(GtkApp, CursorPositionFollowsThePointer) {
  ASSERT_EQ(std::system("xdotool mousemove 123 45"), 0) << "xdotool is missing: install xdotool";
  auto where = std::async(std::launch::async, [this] { return app->cursor_position(); });
  ASSERT_TRUE(wait_until([&] { return where.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  auto position = where.get();
  ASSERT_TRUE(position) << position.error().message;
  EXPECT_EQ(*position, (Position{123, 45}));
}

// A page slow to take each key (a busy machine): keys typed before a click
// still reach the field they were typed into, and keys after it the field
// the click moved to. The X events all arrive while this loop is blocked, so
// the program reads them in one go, as a busy program does.
TEST_F(GtkApp, KeysTypedBeforeAClickStayInTheirField) {
  page("fields", R"(
    document.body.style.margin = "0";
    document.body.innerHTML = '<input id="a" style="position:absolute;left:10px;top:10px;width:200px;height:30px">'
      + '<input id="b" style="position:absolute;left:10px;top:100px;width:200px;height:30px">';
    const ipc = window.__TARVIO_IPC__;
    const a = document.getElementById("a"), b = document.getElementById("b");
    addEventListener("keydown", () => { const start = performance.now(); while (performance.now() - start < 25); });
    a.addEventListener("focus", () => ipc.invoke("focused", {}), {once: true});
    setInterval(() => ipc.invoke("fields", {a: a.value, b: b.value}), 50);)");
  ASSERT_TRUE(app->build_window(at_corner("fields", "/fields.html")));
  ASSERT_TRUE(wait_until([&] { return got("fields"); }));
  ASSERT_EQ(std::system("xdotool mousemove 50 25 click 1"), 0) << "xdotool is missing: install xdotool";
  ASSERT_TRUE(wait_until([&] { return got("focused"); }));
  ASSERT_EQ(std::system("xdotool type --delay 2 'http://dav.example/files/' && xdotool mousemove 50 115 click 1 && "
                        "xdotool type --delay 2 'sync-user'"),
            0);
  const nlohmann::json expected = {{"a", "http://dav.example/files/"}, {"b", "sync-user"}};
  wait_until([&] { return args_of("fields") == expected; });
  EXPECT_EQ(args_of("fields"), expected);
}

// A page shown before it runs (a snip overlay on a busy machine): a click and
// keys made meanwhile wait, and reach the page in their order once it takes
// input, the keys after the click's release although the engine sends keys
// and mouse events on separate queues.
TEST_F(GtkApp, InputWaitsForAPageThatHasNotStartedAndKeepsItsOrder) {
  page("starting", R"(
    document.body.style.margin = "0";
    document.body.innerHTML = '<input id="a" style="width:300px;height:150px">';
    const ipc = window.__TARVIO_IPC__;
    const seen = [];
    const note = (what) => { seen.push(what); ipc.invoke("seen", {seen}); };
    addEventListener("mousedown", () => note("down"));
    addEventListener("mouseup", () => note("up"));
    addEventListener("keydown", (e) => note(e.key));
    ipc.invoke("loaded", {});)");
  auto options = at_corner("starting", "/starting.html");
  options.hold_input_until_ready = true;
  auto window = app->build_window(options);
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_until([&] { return got("loaded"); }));
  ASSERT_EQ(std::system("xdotool mousemove 50 25 click 1 && xdotool type --delay 2 'ab'"), 0)
      << "xdotool is missing: install xdotool";
  EXPECT_FALSE(test_support::pump_until([&] { return got("seen"); }, std::chrono::milliseconds(500)))
      << "input reached a page that does not take it yet";
  ASSERT_TRUE((*window)->accept_input());
  const nlohmann::json expected = {{"seen", {"down", "up", "a", "b"}}};
  wait_until([&] { return args_of("seen") == expected; });
  EXPECT_EQ(args_of("seen"), expected);
}

// A page whose frames come slowly (a 4K overlay's first paint, a busy
// machine): the engine hands it the press behind a pointer move only after
// the frame that follows the move, long after the page could answer a
// question. A key pressed right after the drag still reaches the page after
// the drag's release, never in the middle of the drag.
TEST_F(GtkApp, AKeyRightAfterADragWaitsForAPageWhoseFramesComeSlowly) {
  page("slow", R"(
    document.body.style.margin = "0";
    document.body.style.height = "100vh";
    const ipc = window.__TARVIO_IPC__;
    const seen = [];
    const note = (what) => { seen.push(what); ipc.invoke("seen", {seen}); };
    const busy = (ms) => { const start = performance.now(); while (performance.now() - start < ms); };
    addEventListener("mousemove", () => requestAnimationFrame(() => busy(150)));
    addEventListener("mousedown", () => note("down"));
    addEventListener("mouseup", () => note("up"));
    addEventListener("keydown", (e) => note(e.key));
    ipc.invoke("loaded", {});)");
  ASSERT_TRUE(app->build_window(at_corner("slow", "/slow.html")));
  ASSERT_TRUE(wait_until([&] { return got("loaded"); }));
  // Paced as a quick hand: the window manager, which sees each press first,
  // has handed it on before the key comes.
  ASSERT_EQ(std::system("xdotool mousemove 40 20 sleep 0.3 mousemove 50 25 mousedown 1 sleep 0.02 mousemove 60 30 "
                        "sleep 0.02 mousemove 70 35 sleep 0.02 mouseup 1 sleep 0.03 key a"),
            0)
      << "xdotool is missing: install xdotool";
  const nlohmann::json expected = {{"seen", {"down", "up", "a"}}};
  wait_until([&] { return args_of("seen") == expected; });
  EXPECT_EQ(args_of("seen"), expected);
}

// The probe is answered by the page's script thread: only once a long task
// of the page has ended, never in the middle of it.
TEST_F(GtkApp, APageAnswersItsProbeOnceItsScriptIsFree) {
  page("busy", R"(
    const ipc = window.__TARVIO_IPC__;
    ipc.invoke("loaded", {});
    const start = performance.now();
    while (performance.now() - start < 1500);
    ipc.invoke("busy-done", {});)");
  auto window = open("busy", "/busy.html");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(wait_until([&] { return got("loaded"); }));
  auto done_when_answered = std::make_shared<std::optional<bool>>();
  ASSERT_TRUE(window->probe_page([this, done_when_answered] { *done_when_answered = got("busy-done"); }));
  ASSERT_TRUE(wait_until([&] { return done_when_answered->has_value(); }));
  EXPECT_TRUE(**done_when_answered) << "answered while the page's script was still busy";
}

// Another program holding the keyboard (a key chord, an open menu) leaves the
// input focus where it is: the toolkit hears of a focus loss, the window
// still holds the focus.
TEST_F(GtkApp, AWindowHoldsTheFocusThroughAnotherProgramsKeyboardGrab) {
  page("blank", "");
  auto window = open("focused", "/blank.html");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->set_focus());
  ASSERT_TRUE(wait_until([&] { return window->is_focused().value_or(false); })) << "the window never got the focus";
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(other, False);
  EXPECT_TRUE(wait_until([&] { return !window->is_focused().value_or(true); })) << "the toolkit saw no loss";
  EXPECT_TRUE(window->holds_input_focus().value_or(false));
  XUngrabKeyboard(other, CurrentTime);
  XCloseDisplay(other);
  EXPECT_TRUE(wait_until([&] { return window->is_focused().value_or(false); }));
}

// Another program's window, mapped and focused from a connection of its own.
struct OtherWindow {
  Display* display = XOpenDisplay(nullptr);
  ::Window window = None;

  OtherWindow() {
    if (display == nullptr) return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 600, 400, 200, 200, 0, 0, 0xffffff);
    XMapWindow(display, window);
    XSync(display, False);
  }
  ~OtherWindow() {
    if (display != nullptr) XCloseDisplay(display);
  }
  bool viewable() {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
  }
  // As a window manager moves the focus on a button's press.
  void take_focus() {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
  }
  // "xdotool mousemove x y" to its middle, wherever the window manager put
  // it (the wheel over the bare desktop would switch desktops).
  std::string pointer_to_middle() {
    int x = 0, y = 0;
    ::Window child = None;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 100, 100, &x, &y, &child);
    return "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y);
  }
  bool focused() {
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus == window;
  }
};

// A window that keeps the keyboard takes it when shown, though it skips the
// taskbar (which openbox never focuses on map) and another program's window
// has it; it takes it back after a turn of the wheel gave it away, and
// leaves it where a click gave it.
TEST_F(GtkApp, AWindowThatKeepsTheKeyboardTakesItWhenShownAndBackFromTheWheelOnly) {
  ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is missing: install xdotool";
  page("blank", "");
  OtherWindow other;
  ASSERT_NE(other.display, nullptr);
  ASSERT_TRUE(wait_until([&] { return other.viewable(); }));
  other.take_focus();
  auto options = at_corner("keeps", "/blank.html");
  options.visible = false;
  options.skip_taskbar = true;
  options.keeps_keyboard = true;
  auto built = app->build_window(options);
  ASSERT_TRUE(built);
  auto window = *built;
  ASSERT_TRUE(window->show());
  const auto focused = [&] { return window->is_focused().value_or(false) && !other.focused(); };
  ASSERT_TRUE(wait_until(focused)) << "never took the keyboard";

  auto wheel = listen_to_wheel_clicks();
  ASSERT_NE(wheel, nullptr) << "the server reports no raw input";
  ASSERT_EQ(std::system((other.pointer_to_middle() + " click 5").c_str()), 0);
  other.take_focus();
  EXPECT_TRUE(wait_until([&] { return !window->is_focused().value_or(true); }));
  EXPECT_TRUE(wait_until(focused)) << "a turn of the wheel took the keyboard for good";

  // The window manager grabs the button on its press: the listener hears it
  // all the same.
  ASSERT_EQ(std::system((other.pointer_to_middle() + " click 1").c_str()), 0);
  other.take_focus();
  ASSERT_TRUE(wait_until([&] { return wheel->count().other_press.has_value(); })) << "the click went unheard";
  EXPECT_EQ(wheel->count().down, 1);
  ASSERT_TRUE(wait_until([&] { return !window->is_focused().value_or(true); }));
  EXPECT_FALSE(test_support::pump_until([&] { return window->holds_input_focus().value_or(false); },
                                        std::chrono::milliseconds(1500)))
      << "took the keyboard back from a window the user clicked";
  EXPECT_TRUE(other.focused());
}

TEST_F(GtkApp, OnceDeliversASingleTimeAndEventsKeepTheirOrder) {
  page("once", R"(
    const ipc = window.__TARVIO_IPC__;
    let count = 0;
    Promise.all([
      ipc.once("tick", () => { count += 1; }),
      ipc.listen("ping", () => ipc.invoke("pinged", {count})),
    ]).then(() => ipc.invoke("ready-once", {}));)");
  open("overlay-2", "/once.html");
  ASSERT_TRUE(wait_until([&] { return got("ready-once"); }));
  ASSERT_TRUE(app->emit("tick", nullptr));
  ASSERT_TRUE(app->emit("tick", nullptr));
  ASSERT_TRUE(app->emit("ping", nullptr));
  ASSERT_TRUE(wait_until([&] { return got("pinged"); }));
  EXPECT_EQ(args_of("pinged")["count"], 1);
}

TEST_F(GtkApp, DuplicateLabelsAreRefused) {
  page("blank", "");
  open("one", "/blank.html");
  WindowOptions again;
  again.label = "one";
  auto second = app->build_window(again);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "a webview with label `one` already exists");
}

TEST_F(GtkApp, EventsReachListeningWindowsOnly) {
  page("listener", R"(
    const who = location.search.slice(1);
    window.__TARVIO_IPC__.listen("ocr-model-progress", (e) => {
      window.__TARVIO_IPC__.invoke("heard-" + who, e);
    }).then(() => window.__TARVIO_IPC__.invoke("listening-" + who, {}),
            (error) => window.__TARVIO_IPC__.invoke("refused-" + who, {error}));)");
  open("overlay-1", "/listener.html?overlay");
  open("pin-host", "/listener.html?pin");
  ASSERT_TRUE(wait_until([&] { return got("listening-overlay") && got("refused-pin"); }));
  EXPECT_EQ(args_of("refused-pin")["error"], "event.listen not allowed on window `pin-host`");
  ASSERT_TRUE(app->emit("ocr-model-progress", {{"index", 0}}));
  ASSERT_TRUE(wait_until([&] { return got("heard-overlay"); }));
  auto heard = args_of("heard-overlay");
  EXPECT_EQ(heard["event"], "ocr-model-progress");
  EXPECT_EQ(heard["payload"]["index"], 0);
  EXPECT_FALSE(got("heard-pin"));
}

// The X window of the toplevel with this title.
::Window x_window_titled(const char* title) {
  ::Window found = 0;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    if (gdk != nullptr && g_strcmp0(gtk_window_get_title(w), title) == 0) found = gdk_x11_window_get_xid(gdk);
  }
  g_list_free(toplevels);
  return found;
}

bool inside(const XRectangle* rects, int n, int x, int y) {
  for (int i = 0; i < n; ++i) {
    if (x >= rects[i].x && y >= rects[i].y && x < rects[i].x + rects[i].width && y < rects[i].y + rects[i].height)
      return true;
  }
  return false;
}

// Without a compositing manager a transparent corner shows black: a window
// whose page rounds its corners is cut to that shape instead.
TEST_F(GtkApp, RoundedTransparentWindowIsCutToItsCornersWithoutACompositor) {
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default())) << "the test session runs a compositing manager";
  page("blank", "");
  WindowOptions options;
  options.label = "tray-menu";
  options.title = "rounded";
  options.url = "/blank.html";
  options.width = 120;
  options.height = 80;
  options.transparent = true;
  options.decorations = false;
  options.corner_radius = 14;
  ASSERT_TRUE(app->build_window(options));
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  int count = 0;
  XRectangle* rects = nullptr;
  ASSERT_TRUE(wait_until([&] {
    const ::Window xid = x_window_titled("rounded");
    if (xid == 0) return false;
    int ordering = 0;
    if (rects != nullptr) XFree(rects);
    rects = XShapeGetRectangles(dpy, xid, ShapeBounding, &count, &ordering);
    return count > 1;
  })) << "the window was never shaped";
  struct Point {
    int x, y;
    bool kept;
  };
  for (const auto& p : {Point{0, 0, false}, Point{119, 0, false}, Point{0, 79, false}, Point{119, 79, false},
                        Point{3, 3, false}, Point{14, 0, true}, Point{0, 14, true}, Point{60, 40, true},
                        Point{119, 40, true}, Point{60, 79, true}}) {
    EXPECT_EQ(inside(rects, count, p.x, p.y), p.kept) << p.x << "," << p.y;
  }
  XFree(rects);
}

// A window kept to its page's shape on every screen takes an alpha visual
// even where nothing composites: a compositing manager that starts while it
// shows then finds it ready, and no new native window is made under its live
// page. Any other transparent window keeps the plain visual there.
TEST_F(GtkApp, OnlyAWindowCutToItsShapeHasAnAlphaChannelWithoutACompositor) {
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default())) << "the test session runs a compositing manager";
  page("blank", "");
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  struct Case {
    const char* title;
    bool cut_to_shape;
    int depth;
  };
  for (const Case c : {Case{"kept-to-shape", true, 32}, Case{"plain-transparent", false, 24}}) {
    SCOPED_TRACE(c.title);
    WindowOptions options;
    options.label = std::string("pin-") + c.title;
    options.title = c.title;
    options.url = "/blank.html";
    options.width = 64;
    options.height = 48;
    options.transparent = true;
    options.cut_to_shape = c.cut_to_shape;
    options.decorations = false;
    auto window = app->build_window(options);
    ASSERT_TRUE(window);
    int depth = 0;
    EXPECT_TRUE(wait_until([&] {
      const ::Window xid = x_window_titled(c.title);
      XWindowAttributes attributes;
      if (xid == 0 || !XGetWindowAttributes(dpy, xid, &attributes)) return false;
      depth = attributes.depth;
      return true;
    }));
    EXPECT_EQ(depth, c.depth);
    (void)(*window)->destroy();
  }
}

// A 64×48 transparent window on a clear page, titled and labelled for a
// backdrop test.
WindowOptions backdrop_window(const std::string& title, bool visible) {
  WindowOptions options;
  options.label = "overlay-" + title;
  options.title = title;
  options.url = "/clear.html";
  options.width = 64;
  options.height = 48;
  options.transparent = true;
  options.decorations = false;
  options.visible = visible;
  return options;
}

// A backdrop of one colour, 0xd03010.
std::shared_ptr<const Backdrop> red_backdrop(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 0xd0;
    rgba[i + 1] = 0x30;
    rgba[i + 2] = 0x10;
    rgba[i + 3] = 0xff;
  }
  return Backdrop::from_rgba(rgba.data(), width, height);
}

// Two 0xRRGGBB colours within one level per channel.
bool near_colour(unsigned long a, unsigned long b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 1) return false;
  }
  return true;
}

// The pixel at (x, y) of an X window, 0xRRGGBB; nullopt when it cannot be read.
std::optional<unsigned long> window_pixel(Display* dpy, ::Window xid, int x = 32, int y = 24) {
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  XImage* image = XGetImage(dpy, xid, x, y, 1, 1, AllPlanes, ZPixmap);
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  if (image == nullptr) return std::nullopt;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

// A window shows its backdrop wherever its page has not painted, so a window
// revealed before its first frame shows that picture, never black; a shade
// darkens it as a page's dim layer would. The picture is half the window's
// size: it is stretched in the window's draw.
TEST_F(GtkApp, BackdropShowsThroughATransparentPage) {
  page("clear", "document.documentElement.style.background = 'transparent';");
  struct Case {
    const char* title;
    double shade;
    unsigned long expected;
  };
  for (const Case c : {Case{"backdrop", 0.0, 0xd03010}, Case{"backdrop-shaded", 0.5, 0x681808}}) {
    SCOPED_TRACE(c.title);
    auto window = app->build_window(backdrop_window(c.title, true));
    ASSERT_TRUE(window);
    ASSERT_TRUE((*window)->set_backdrop(red_backdrop(32, 24), c.shade));
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    unsigned long pixel = 0;
    EXPECT_TRUE(wait_until([&] {
      const ::Window xid = x_window_titled(c.title);
      if (xid == 0) return false;
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(dpy, xid, &attributes) || attributes.map_state != IsViewable) return false;
      const auto read = window_pixel(dpy, xid);
      if (!read) return false;
      pixel = *read;
      return near_colour(pixel, c.expected);
    })) << std::hex << "last pixel 0x" << pixel;
    (void)(*window)->destroy();
  }
}

// The window's first draw waits for its page; the shaded backdrop is up
// before any draw, painted by the X server the moment the window maps. The
// test reads the window without running the main loop, so nothing is drawn.
TEST_F(GtkApp, AShadedBackdropIsUpTheMomentTheWindowMaps) {
  page("clear", "document.documentElement.style.background = 'transparent';");
  auto window = app->build_window(backdrop_window("backdrop-on-map", false));
  ASSERT_TRUE(window);
  ASSERT_TRUE((*window)->set_backdrop(red_backdrop(64, 48), 0.5));
  ASSERT_TRUE((*window)->show_inactive());
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const ::Window xid = x_window_titled("backdrop-on-map");
  ASSERT_NE(xid, 0u);
  bool viewable = false;
  for (int i = 0; i < 500 && !viewable; ++i) {
    XSync(dpy, False);
    XWindowAttributes attributes;
    viewable = XGetWindowAttributes(dpy, xid, &attributes) && attributes.map_state == IsViewable;
    if (!viewable) g_usleep(10000);
  }
  ASSERT_TRUE(viewable);
  g_usleep(100000);  // the window manager's own work on the new window
  const auto pixel = window_pixel(dpy, xid);
  ASSERT_TRUE(pixel);
  EXPECT_TRUE(near_colour(*pixel, 0x681808)) << std::hex << "pixel 0x" << *pixel;
  (void)(*window)->destroy();
}

// A page in blue with a green 8 × 8 corner: once its window shows cut-outs,
// it sends the cut-out (a script literal), turns the corner 0x00ff01, tells
// the test `told`, then runs `then`.
std::string corner_page(const std::string& cutout, const std::string& told, const std::string& then = "") {
  return R"(
    document.documentElement.style.background = '#0000ff';
    const corner = document.createElement('div');
    corner.style.cssText = 'position:fixed;left:0;top:0;width:8px;height:8px;background:#00ff00';
    document.body.appendChild(corner);
    const cutouts = window.__TARVIO_CUTOUT__;
    const ipc = window.__TARVIO_IPC__;
    (async () => {
      while (!(await cutouts.ready())) await new Promise((done) => setTimeout(done, 20));
      cutouts.show()" +
         cutout + R"();
      corner.style.background = '#00ff01';
      await ipc.invoke(')" +
         told + R"(');
      )" + then + R"(
    })();)";
}

// A window that shows cut-outs of its backdrop: the hole undimmed in its
// frame, the rest dimmed, and the page only inside its keep-out boxes (the
// page paints blue everywhere, green in its keep-out box); then the page
// alone again.
TEST_F(GtkApp, ACutoutShowsTheBackdropUndimmedInItsFrameAndThePageOnlyInItsBoxes) {
  page("cutout", corner_page(R"({ hole: { x: 16, y: 12, width: 32, height: 24 }, frameWidth: 2,
      frameColor: '#4a9eff', keepOut: [{ x: 0, y: 0, width: 8, height: 8 }], paints: true })",
                              "cut", "window.pageAlone = () => cutouts.show(null);"));
  auto options = backdrop_window("cutout", true);
  options.url = "/cutout.html";
  options.backdrop_cutout = true;
  auto window = app->build_window(options);
  ASSERT_TRUE(window);
  ASSERT_TRUE((*window)->set_backdrop(red_backdrop(64, 48), 0.5));
  ASSERT_TRUE(wait_until([&] { return got("cut"); }));
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  struct Point {
    int x, y;
    unsigned long expected;
  };
  auto shows = [&](const std::vector<Point>& points) {
    for (const auto& p : points) {
      unsigned long pixel = 0;
      EXPECT_TRUE(wait_until([&] {
        const ::Window xid = x_window_titled("cutout");
        const auto read = xid != 0 ? window_pixel(dpy, xid, p.x, p.y) : std::nullopt;
        if (read) pixel = *read;
        return read && near_colour(pixel, p.expected);
      })) << p.x << "," << p.y << std::hex << " last pixel 0x" << pixel << " want 0x" << p.expected;
    }
  };
  shows({{32, 24, 0xd03010}, {16, 24, 0x4a9eff}, {47, 20, 0x4a9eff}, {18, 24, 0xd03010}, {4, 40, 0x681808},
         {60, 4, 0x681808}, {2, 2, 0x00ff01}});
  ASSERT_TRUE((*window)->eval("window.pageAlone();"));
  shows({{32, 24, 0x0000ff}, {4, 40, 0x0000ff}, {2, 2, 0x00ff01}});
  (void)(*window)->destroy();
}

// A draw while the first cut-out waits for the page's frame shows that
// cut-out, and not the page alone: the page already paints only for the
// cut-out (the first draw after the window maps is such a draw, and showed a
// page with nothing outside its boxes, black where nothing lay under it).
// Here the page repaints a corner outside the one box it awaits: the window
// draws there, the cut-out still waits (for two seconds), and the corner
// shows the backdrop dimmed, not the page's new colour.
TEST_F(GtkApp, ACutoutWaitingForThePagesFrameIsWhatADrawShows) {
  page("cutout-waits", corner_page(R"({ hole: null, frameWidth: 1, frameColor: '#4a9eff',
      keepOut: [{ x: 40, y: 30, width: 8, height: 8 }], paints: true })",
                                    "corner"));
  auto options = backdrop_window("cutout-waits", true);
  options.url = "/cutout-waits.html";
  options.backdrop_cutout = true;
  auto window = app->build_window(options);
  ASSERT_TRUE(window);
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const auto corner = [&] {
    const ::Window xid = x_window_titled("cutout-waits");
    return xid != 0 ? window_pixel(dpy, xid, 2, 2) : std::nullopt;
  };
  // The page alone first: its green corner on the screen.
  ASSERT_TRUE(wait_until([&] { return corner() && near_colour(*corner(), 0x00ff00); }));
  ASSERT_TRUE((*window)->set_backdrop(red_backdrop(64, 48), 0.5));
  ASSERT_TRUE(wait_until([&] { return got("corner"); }));
  unsigned long pixel = 0;
  EXPECT_TRUE(test_support::pump_until(
      [&] {
        if (auto read = corner()) pixel = *read;
        return near_colour(pixel, 0x681808);
      },
      std::chrono::milliseconds(1000)))
      << std::hex << "corner 0x" << pixel;
  (void)(*window)->destroy();
}

// Shown again after a while hidden, the window draws only the boxes from its
// first draw on: the engine still takes the page's new picture, the one the
// page painted while hidden, and the box shows it.
TEST_F(GtkApp, ACutoutShowsThePagesNewPictureInItsBoxesWhenTheWindowShowsAgain) {
  page("cutout-again", corner_page(R"({ hole: null, frameWidth: 1, frameColor: '#4a9eff',
      keepOut: [{ x: 0, y: 0, width: 8, height: 8 }], paints: true })",
                                    "cut", "window.recolour = () => { corner.style.background = '#00ff02'; };"));
  auto options = backdrop_window("cutout-again", true);
  options.url = "/cutout-again.html";
  options.backdrop_cutout = true;
  auto window = app->build_window(options);
  ASSERT_TRUE(window);
  ASSERT_TRUE((*window)->set_backdrop(red_backdrop(64, 48), 0.5));
  ASSERT_TRUE(wait_until([&] { return got("cut"); }));
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const auto pixel_at = [&](int x, int y) {
    const ::Window xid = x_window_titled("cutout-again");
    return xid != 0 ? window_pixel(dpy, xid, x, y) : std::nullopt;
  };
  ASSERT_TRUE(wait_until([&] { return pixel_at(2, 2) && near_colour(*pixel_at(2, 2), 0x00ff01); }));
  ASSERT_TRUE((*window)->hide());
  ASSERT_TRUE((*window)->eval("window.recolour();"));
  // Long enough for the engine to drop the picture it held for the hidden view.
  test_support::pump_until([] { return false; }, std::chrono::milliseconds(2500));
  ASSERT_TRUE((*window)->show());
  unsigned long corner = 0;
  EXPECT_TRUE(wait_until([&] {
    if (auto read = pixel_at(2, 2)) corner = *read;
    return near_colour(corner, 0x00ff02);
  })) << std::hex << "corner 0x" << corner;
  const auto outside = pixel_at(40, 30);
  ASSERT_TRUE(outside);
  EXPECT_TRUE(near_colour(*outside, 0x681808)) << std::hex << "outside 0x" << *outside;
  (void)(*window)->destroy();
}

// The page asks whether its window shows cut-outs as soon as it holds its
// frozen screen, often before the window has put it up as its backdrop: the
// answer waits for the backdrop (true), and a window that gets none answers
// false after a short wait instead of never.
TEST_F(GtkApp, ACutoutReadyAskedBeforeTheBackdropIsAnsweredWhenItComes) {
  page("ask-ready", R"(
    const ipc = window.__TARVIO_IPC__;
    const name = location.search.slice(1);
    ipc.invoke("asked-" + name);
    window.__TARVIO_CUTOUT__.ready().then((ok) => ipc.invoke("answered-" + name, {ok}));)");
  auto later = backdrop_window("ready-later", true);
  later.url = "/ask-ready.html?later";
  later.backdrop_cutout = true;
  auto never = backdrop_window("ready-never", true);
  never.url = "/ask-ready.html?never";
  never.backdrop_cutout = true;
  auto with_backdrop = app->build_window(later);
  auto without = app->build_window(never);
  ASSERT_TRUE(with_backdrop && without);
  ASSERT_TRUE(wait_until([&] { return got("asked-later") && got("asked-never"); }));
  // Nothing answers the first while its window has no backdrop yet.
  EXPECT_FALSE(test_support::pump_until([&] { return got("answered-later"); }, std::chrono::milliseconds(200)));
  ASSERT_TRUE((*with_backdrop)->set_backdrop(red_backdrop(64, 48), 0.5));
  ASSERT_TRUE(wait_until([&] { return got("answered-later"); }));
  EXPECT_EQ(args_of("answered-later"), nlohmann::json({{"ok", true}}));
  ASSERT_TRUE(wait_until([&] { return got("answered-never"); }));
  EXPECT_EQ(args_of("answered-never"), nlohmann::json({{"ok", false}}));
  (void)(*with_backdrop)->destroy();
  (void)(*without)->destroy();
}

// A window whose backdrop went up before the page asked, but not as its X
// background (here a picture of another size than the window; a window with
// an alpha visual is the same case), answers false at once: the page does
// not wait out the window's patience for a backdrop that has come.
TEST_F(GtkApp, ACutoutReadyAskedAfterABackdropItCannotShowIsAnsweredAtOnce) {
  page("ask-ready", R"(
    const ipc = window.__TARVIO_IPC__;
    ipc.invoke("asked");
    window.__TARVIO_CUTOUT__.ready().then((ok) => ipc.invoke("answered", {ok}));)");
  auto options = backdrop_window("ready-unfit", true);
  options.url = "/ask-ready.html";
  options.backdrop_cutout = true;
  auto window = app->build_window(options);
  ASSERT_TRUE(window);
  ASSERT_TRUE((*window)->set_backdrop(red_backdrop(32, 24), 0.5));
  ASSERT_TRUE(wait_until([&] { return got("asked"); }));
  EXPECT_TRUE(test_support::pump_until([&] { return got("answered"); }, std::chrono::milliseconds(400)));
  ASSERT_TRUE(wait_until([&] { return got("answered"); }));
  EXPECT_EQ(args_of("answered"), nlohmann::json({{"ok", false}}));
  (void)(*window)->destroy();
}

TEST_F(GtkApp, CentredWindowSitsInTheMiddleOfThePrimaryDisplay) {
  page("blank", "");
  WindowOptions options;
  options.label = "permission-notice";
  options.title = "centred";
  options.url = "/blank.html";
  options.width = 480;
  options.height = 208;
  options.decorations = false;
  options.resizable = false;
  options.centered = true;
  ASSERT_TRUE(app->build_window(options));
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (primary == nullptr) primary = gdk_display_get_monitor(display, 0);
  GdkRectangle area;
  gdk_monitor_get_geometry(primary, &area);
  const int want_x = area.x + (area.width - 480) / 2, want_y = area.y + (area.height - 208) / 2;
  int x = -1, y = -1;
  EXPECT_TRUE(wait_until([&] {
    const ::Window xid = x_window_titled("centred");
    if (xid == 0) return false;
    ::Window child = 0;
    XTranslateCoordinates(GDK_DISPLAY_XDISPLAY(display), xid, DefaultRootWindow(GDK_DISPLAY_XDISPLAY(display)), 0, 0,
                          &x, &y, &child);
    return std::abs(x - want_x) <= 1 && std::abs(y - want_y) <= 1;
  })) << "at " << x << "," << y << ", want " << want_x << "," << want_y;
}

}  // namespace
}  // namespace platform
