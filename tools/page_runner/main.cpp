// SPDX-License-Identifier: MIT
// page_runner [--pages-dir DIR] [--timeout SECONDS] [--init-script FILE]
//             [--replace OLD NEW]… [--size WxH] TARGET
// Opens TARGET (an asset path such as "/print.html", a tarvio-app:// URL, or
// a page file) in one WebKitGTK window of the application's platform layer,
// 1024×768 where the window manager puts it, or with --size a borderless
// window of that size at the screen's top-left corner (as an overlay sits).
// Then waits until the page's title reads "N passed, N failed" or the time
// runs out. Prints the page's console output as it comes and the last title.
// Exit status: 0 for "N passed, 0 failed" with N > 0, 1 for any other
// result title, 2 for a time-out, 64 for bad usage, 70 when the window
// system cannot be set up.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include <stdlib.h>

#include <fmt/format.h>

#include "platform/app.hpp"
#include "core/app_context.hpp"
#include "core/app_context_access.hpp"
#include "runner.hpp"

namespace {

struct Options {
  std::optional<std::filesystem::path> pages_dir;
  int timeout_seconds = 60;
  std::string init_script;
  std::vector<std::pair<std::string, std::string>> replacements;
  std::string target;
  std::optional<std::pair<int, int>> size;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "page_runner: %s\nusage: page_runner [--pages-dir DIR] [--timeout SECONDS] "
               "[--init-script FILE] [--replace OLD NEW]... [--size WxH] TARGET\n",
               problem.c_str());
  std::exit(64);
}

std::string read_all(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) usage("cannot read " + path);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](int ahead = 1) -> std::string {
      if (i + ahead >= argc) usage(arg + " needs a value");
      return argv[i + ahead];
    };
    if (arg == "--pages-dir") {
      options.pages_dir = value();
      ++i;
    } else if (arg == "--timeout") {
      options.timeout_seconds = std::atoi(value().c_str());
      if (options.timeout_seconds <= 0) usage("--timeout needs a positive number of seconds");
      ++i;
    } else if (arg == "--init-script") {
      options.init_script = read_all(value());
      ++i;
    } else if (arg == "--replace") {
      options.replacements.emplace_back(value(1), value(2));
      if (options.replacements.back().first.empty()) usage("--replace needs a text to replace");
      i += 2;
    } else if (arg == "--size") {
      int width = 0;
      int height = 0;
      if (std::sscanf(value().c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        usage("--size needs WIDTHxHEIGHT");
      }
      options.size = {width, height};
      ++i;
    } else if (arg.starts_with("--")) {
      usage("unknown option " + arg);
    } else if (options.target.empty()) {
      options.target = arg;
    } else {
      usage("one target only");
    }
  }
  if (options.target.empty()) usage("no target");
  return options;
}

// What the page reported; written on the main thread, read by the deadline.
struct Outcome {
  std::mutex mutex;
  std::condition_variable settled;
  std::string title;
  bool done = false;
};

void print_line(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  std::string error;
  auto served = page_runner::serve(options.target, options.pages_dir, options.replacements, error);
  if (!served) usage(error);

  // Each run gets a private home so that WebKit's caches and storage never
  // leak between runs or into the user's.
  std::string home_template = (std::filesystem::temp_directory_path() / "page-runner-XXXXXX").string();
  if (::mkdtemp(home_template.data()) == nullptr) usage("cannot create a temporary folder");
  const std::filesystem::path home = home_template;
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  // The web process outlives the folder by a moment at exit.
  ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);

  Outcome outcome;
  platform::AppBuilder builder;
  builder.command_handler = [&outcome](platform::App& app, platform::CommandRequest request) {
    if (request.name == "page_runner_console") {
      print_line(fmt::format("console.{}: {}", request.args.value("level", std::string("log")),
                             request.args.value("text", std::string())));
    } else if (request.name == "page_runner_title") {
      std::string title = request.args.value("title", std::string());
      std::lock_guard lock(outcome.mutex);
      outcome.title = title;
      if (!outcome.done && page_runner::title_is_result(title)) {
        outcome.done = true;
        outcome.settled.notify_all();
        dynamic_cast<platform::Application&>(app).exit(page_runner::title_is_success(title) ? 0 : 1);
      }
    } else {
      return false;
    }
    request.responder->resolve(nullptr);
    return true;
  };
  platform::WindowOptions window;
  window.label = "page-runner";
  window.title = "page runner";
  window.url = served->url;
  window.width = 1024;
  window.height = 768;
  if (options.size) {
    std::tie(window.width, window.height) = *options.size;
    window.x = 0;
    window.y = 0;
    window.decorations = false;
  }
  window.init_scripts.push_back(page_runner::kReporterScript);
  if (!options.init_script.empty()) window.init_scripts.push_back(options.init_script);
  builder.setup = [window](platform::App& app) -> platform::Result<void> {
    auto built = app.build_window(window);
    if (!built) return std::unexpected(built.error());
    return {};
  };

  platform::AppContext context;
  context.assets = served->assets;
  context.plugin_access = tarvio::core::app_context::plugin_access(tarvio::core::app_context::build_app_context());
  auto app = platform::build_application(std::move(builder), std::move(context), {argv[0]});
  if (!app) {
    std::fprintf(stderr, "page_runner: %s\n", app.error().message.c_str());
    return 70;
  }
  platform::Application* application = app->release();

  std::thread deadline([&outcome, application, seconds = options.timeout_seconds] {
    std::unique_lock lock(outcome.mutex);
    if (outcome.settled.wait_for(lock, std::chrono::seconds(seconds), [&] { return outcome.done; })) return;
    outcome.done = true;
    print_line(fmt::format("page_runner: no result title after {} s", seconds));
    application->exit(2);
  });
  const int code = application->run();
  {
    std::lock_guard lock(outcome.mutex);
    outcome.done = true;
    outcome.settled.notify_all();
    print_line(fmt::format("title: {}", outcome.title));
  }
  deadline.join();
  // The application and its web processes end with this process: tearing
  // them down one by one gains nothing for a one-shot tool.
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  std::fflush(stdout);
  std::_Exit(code);
}
