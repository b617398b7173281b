// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/asset_source.hpp"
#include "platform/bridge.hpp"
#include "platform/error.hpp"
#include "platform/plugins.hpp"
#include "platform/state_registry.hpp"
#include "platform/threads.hpp"
#include "platform/window.hpp"

namespace platform {

// The application handle: what every part of the back end reaches the
// framework through. One per process, alive until the process ends; hand out
// references, never copies. Thread rules per operation.
class App {
 public:
  virtual ~App() = default;

  // Any thread.
  virtual StateRegistry& states() = 0;
  virtual PluginRegistry& plugins() = 0;
  virtual ThreadPool& async_pool() = 0;
  virtual ThreadPool& blocking_pool() = 0;
  // Threads that reach into the application (the snip watchdog, the probes,
  // a snip's capture worker). The program stops and joins them when its main
  // loop ends; an application that is destroyed stops them before anything
  // else of it goes, so none outlives what it uses.
  virtual OwnedThreads& owned_threads() = 0;

  // The window with that label, or null. Any thread.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  // Builds a labelled window (the label must be new). Any thread: the work
  // runs on the main thread and this waits for it.
  virtual Result<std::shared_ptr<Window>> build_window(const WindowOptions& options) = 0;

  // Sends an event to every window whose page may listen to events. Any thread.
  virtual Result<void> emit(std::string_view event, const nlohmann::json& payload) = 0;
  // Sends an event to the window with that label only (when it exists and its
  // page may listen). Any thread.
  virtual Result<void> emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) = 0;

  // <local data>/<identifier>/logs. Fails when there is no local data folder.
  virtual Result<std::filesystem::path> app_log_dir() = 0;
  // The folder of the running program.
  virtual Result<std::filesystem::path> resource_dir() = 0;
  // The process arguments, program path first.
  virtual std::vector<std::string> args() = 0;

  // The mouse cursor on the whole screen, physical pixels. Any thread.
  virtual Result<Position> cursor_position() = 0;

  // Whether a compositing manager runs on the screen: without one, the
  // transparent parts of a transparent window paint black. Any thread.
  virtual bool screen_is_composited() { return true; }
  // Calls handler on the main thread each time a compositing manager starts
  // or stops on the screen (with the new state), after the windows have
  // followed it. Handlers stay for the life of the application. Any thread.
  virtual void watch_compositing(std::function<void(bool composited)> handler) { (void)handler; }

  // After full-screen windows closed: the memory the window system kept for
  // drawing them goes back to the system once they are gone. Any thread.
  virtual void release_idle_drawing_memory() {}
};

// Runs once on the main thread when the event loop is ready. An error stops
// the program with "Failed to setup app: " and its text.
using SetupFn = std::function<Result<void>(App&)>;
// Main thread.
using WindowEventHandler = std::function<void(App&, Window&, const WindowEvent&)>;
// Main thread. True when a handler took the request (it answers through the
// request's responder, now or later); false leaves the rejection to the
// framework ("Command {name} not found").
using CommandHandler = std::function<bool(App&, CommandRequest)>;

// The access decision for one plug-in request ("plugin:event|listen" gives
// plugin "event", command "listen") from the page in the window labelled
// window_label: success admits it, an error's text is the page's rejection.
// The application passes its generated access table; any thread.
using PluginAccess = std::function<Result<void>(std::string_view window_label, std::string_view plugin,
                                                std::string_view command)>;

// What the application is built from besides its handlers.
struct AppContext {
  std::string product_name = "Tarvio";
  std::string identifier = "com.tarvio.app";
  std::string version = "0.14.1";
  // Windows created when the application is built.
  std::vector<WindowOptions> windows;
  // Serves the asset scheme; replies 404 when null.
  std::shared_ptr<AssetSource> assets;
  // Page script installed in every window at document start, before any
  // window-specific script (the page side of the bridge).
  std::string bridge_script;
  // Gates every plug-in request and event delivery; null refuses them all.
  PluginAccess plugin_access;
  // The folder of the program's module for its web processes (it gives a
  // closed page's memory back); empty: the web processes run without it.
  std::filesystem::path web_process_modules;
};

// Collects what the application is made of, in the order the start-up adds
// it. Main thread, before build_application.
struct AppBuilder {
  PluginRegistry plugins;
  std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
  SetupFn setup;
  std::vector<WindowEventHandler> window_event_handlers;
  CommandHandler command_handler;
  // Runs once when the connection to the window system is lost (its server
  // ended under the program: a logout, the server killed), on the thread that
  // noticed it; the process then ends at once with code 1, without the event
  // loop's end. It may block briefly on other services (the session bus may
  // outlive the server), never on the main thread or a window.
  std::function<void()> on_display_lost;
};

// The built application: the handle plus the event loop.
class Application : public App {
 public:
  // Runs the event loop on the calling (main) thread until exit; the setup
  // function runs first, once. Returns the exit code.
  virtual int run() = 0;
  // Leaves the event loop with code. Any thread.
  virtual void exit(int code) = 0;
};

// The program's views paint without GL (see the window's rendering choice),
// so its own process never draws with it; yet GTK and the web engine each
// open a GL display at start, which on a machine without a GPU loads a
// software driver of about 24 MiB. main calls this before any thread starts:
// GTK's GL stays off, and no GL vendor library is found until
// build_application has made the web context. The web processes, started
// later, still find theirs: the engine cannot paint without one.
void keep_gl_out_of_this_process();

// Builds the application on the main thread: the window system, the web
// context, the asset scheme, the context's windows. Fails with the
// framework's error when any of it cannot be set up.
Result<std::unique_ptr<Application>> build_application(AppBuilder builder, AppContext context,
                                                       std::vector<std::string> args);

}  // namespace platform
