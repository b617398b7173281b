// SPDX-License-Identifier: MIT
#include "tray/tray_window.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "velmora/logging.hpp"
#include "platform/threads.hpp"

namespace tarvio::tray::window {
namespace {

namespace menu = velmora::tray_menu;

// Connects the kit's tray-menu logic to the application's real window: WebMenuWindow translates
// the window calls, and the show and rebuild functions fill port structures with lambdas for the
// kit to call. Showing the menu also leaves a delayed watchdog check on the main loop; when that
// check asks for a rebuild, recreate runs on a detached thread. Window events hide the menu again
// on lost focus or a refused close.
constexpr double kMenuWidth = 292;
constexpr double kMenuHeight = 314;
constexpr double kMenuCornerRadius = 14;

template <typename T>
platform::Result<T> failed(const platform::Error& error) {
  return std::unexpected(error);
}

// Holds a share of the window, so the window object stays alive as long as the wrapper does.
// Positions and sizes are converted to double for the kit, and errors pass through unchanged.
class WebMenuWindow final : public menu::MenuWindow {
 public:
  WebMenuWindow(std::shared_ptr<platform::Window> window, std::uint32_t focus_time)
      : window_(std::move(window)), focus_time_(focus_time) {}

  platform::Result<std::optional<menu::Monitor>> current_monitor() override {
    auto current = window_->current_monitor();
    if (!current) return failed<std::optional<menu::Monitor>>(current.error());
    // Three outcomes stay apart: a failed query is an error, a successful query without a monitor
    // is an empty optional, and otherwise the optional holds the geometry. Of the two dereferences
    // below, the first opens the Result and the second the optional.
    if (!*current) return std::optional<menu::Monitor>{};
    const auto& m = **current;
    return std::optional<menu::Monitor>{menu::Monitor{static_cast<double>(m.position.x),
                                                      static_cast<double>(m.position.y),
                                                      static_cast<double>(m.size.width),
                                                      static_cast<double>(m.size.height), m.scale_factor}};
  }
  platform::Result<menu::PhysicalSize> outer_size() override {
    auto size = window_->outer_size();
    if (!size) return failed<menu::PhysicalSize>(size.error());
    return menu::PhysicalSize{static_cast<double>(size->width), static_cast<double>(size->height)};
  }
  platform::Result<menu::PhysicalPoint> outer_position() override {
    auto at = window_->outer_position();
    if (!at) return failed<menu::PhysicalPoint>(at.error());
    return menu::PhysicalPoint{static_cast<double>(at->x), static_cast<double>(at->y)};
  }
  platform::Result<double> scale_factor() override { return window_->scale_factor(); }
  platform::Result<void> set_physical_position(std::int32_t x, std::int32_t y) override {
    return window_->set_physical_position(x, y);
  }
  platform::Result<void> set_logical_size(double width, double height) override {
    return window_->set_logical_size(width, height);
  }
  platform::Result<void> set_logical_position(double x, double y) override {
    return window_->set_logical_position(x, y);
  }
  platform::Result<void> show() override { return window_->show(); }
  platform::Result<void> hide() override { return window_->hide(); }
  // Passes the stored event time, not the current time: window managers that guard against focus
  // stealing compare such stamps.
  platform::Result<void> set_focus() override { return window_->set_focus_at(focus_time_); }

 private:
  std::shared_ptr<platform::Window> window_;
  std::uint32_t focus_time_;
};

// A failure is returned and not replaced by a default point, so the placement code can tell that
// there is no cursor position.
platform::Result<menu::PhysicalPoint> cursor_of(platform::App& app) {
  auto cursor = app.cursor_position();
  if (!cursor) return failed<menu::PhysicalPoint>(cursor.error());
  return menu::PhysicalPoint{static_cast<double>(cursor->x), static_cast<double>(cursor->y)};
}

// The rebuild runs on a detached thread: it waits for the old window to go
// with short sleeps, which the main loop must not do; it ends on its own
// within a few seconds, and the application outlives it (it lives until exit).
void start_detached(std::function<void()> body) {
  auto thread = platform::spawn_thread("", 0, std::move(body));
  if (!thread) {
    // A thread that cannot start ends the process here, which is why the function has no failure
    // to report.
    std::fprintf(stderr, "failed to spawn thread: %s\n", thread.error().message.c_str());
    std::abort();
  }
  thread->detach();
}

void sleep_for(std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }

}  // namespace

// The label is the key for the later app.window lookups and for the filter in on_window_event. The
// header's extern declaration gives this const object external linkage; without it the name would
// be local to this file.
const menu::TrayMenuSpec kTrayMenuSpec{"tray-menu", "/tray-menu/index.html", "tray-menu", kMenuWidth,
                                       kMenuHeight};

platform::WindowOptions window_options(const menu::TrayMenuSpec& spec) {
  platform::WindowOptions options;
  options.label = spec.label;
  options.url = spec.url;
  options.title = spec.title;
  options.width = spec.width;
  options.height = spec.height;
  options.resizable = false;
  // Hidden at first, so the window does not appear before the menu has been placed.
  options.visible = false;
  options.transparent = true;
  options.decorations = false;
  options.always_on_top = true;
  options.focused = false;
  options.skip_taskbar = true;
  options.shadow = false;
  // The page's menu panel rounds its corners this much (ui-kit --radius-lg).
  options.corner_radius = kMenuCornerRadius;
  return options;
}

platform::Result<std::shared_ptr<platform::Window>> build_window(platform::App& app, const menu::TrayMenuSpec& spec) {
  return app.build_window(window_options(spec));
}

std::unique_ptr<menu::MenuWindow> menu_window(std::shared_ptr<platform::Window> window, std::uint32_t focus_time) {
  return std::make_unique<WebMenuWindow>(std::move(window), focus_time);
}

void show_tray_menu(platform::App& app, std::uint32_t event_time) {
  std::shared_ptr<platform::Window> window = app.window(kTrayMenuSpec.label);
  // Owns the wrapper that find_window hands out as a raw pointer, so it is declared outside the
  // lambda and lives until the kit's call has returned.
  std::unique_ptr<menu::MenuWindow> adapted;
  menu::ShowPorts ports;
  ports.find_window = [&]() -> menu::MenuWindow* {
    if (!window) return nullptr;
    adapted = menu_window(window, event_time);
    return adapted.get();
  };
  ports.cursor_position = [&app] { return cursor_of(app); };
  ports.evaluate_script = [&window](std::string_view script) { return window->eval(std::string(script)); };
  // The delayed check runs after show_tray_menu has returned, so it copies the context and refers
  // only to the application; a reference to a local such as window or adapted would dangle by
  // then.
  ports.start_watchdog = [&app](const menu::WatchdogContext& context) {
    platform::post_after(menu::kWatchdogDelay, [&app, context] {
      menu::check_watchdog(context, [&app] { start_detached([&app] { recreate(app, kTrayMenuSpec); }); });
    });
  };
  menu::show_tray_menu(ports, kTrayMenuSpec.label);
}

void hide_tray_menu(platform::App& app) {
  auto window = app.window(kTrayMenuSpec.label);
  if (!window) return;
  // The temporary wrapper lives to the end of the full expression, which covers the kit's whole
  // call.
  menu::hide_tray_menu(menu_window(window).get());
}

// The ports look the window up by label at each use, because the object from before the destroy is
// not the one that exists after the build. The order of the steps is up to menu::recreate.
void recreate(platform::App& app, const menu::TrayMenuSpec& spec) {
  menu::RecreatePorts ports;
  ports.window_exists = [&] { return app.window(spec.label) != nullptr; };
  ports.destroy = [&]() -> platform::Result<void> {
    auto window = app.window(spec.label);
    // A window that is already gone counts as destroyed, so this step reports success.
    if (!window) return {};
    return window->destroy();
  };
  ports.build = [&]() -> platform::Result<void> {
    auto built = build_window(app, spec);
    if (!built) return std::unexpected(built.error());
    return {};
  };
  ports.show_at_cursor = [&] {
    auto window = app.window(spec.label);
    if (!window) return;
    // This showing has no user event of its own, so the wrapper carries focus time 0.
    auto adapted = menu_window(window);
    menu::show_at_cursor(cursor_of(app), *adapted, spec.width, spec.height);
  };
  ports.sleep = sleep_for;
  menu::recreate(ports);
}

bool on_window_event(platform::App& app, platform::Window& window, const platform::WindowEvent& event) {
  if (window.label() != kTrayMenuSpec.label) return false;
  // A window-manager close (Alt+F4 on the open menu) hides it like Escape:
  // destroyed, the menu would be gone until the next start.
  if (event.kind == platform::WindowEventKind::CloseRequested) {
    // The refusal is the handler's answer to the sender, written into the event although it
    // arrives by const reference.
    event.prevent_close = true;
    hide_tray_menu(app);
  }
  // Gaining focus changes nothing; only the loss hides the menu.
  if (event.kind == platform::WindowEventKind::Focused && !event.focused) hide_tray_menu(app);
  return true;
}

}  // namespace tarvio::tray::window
