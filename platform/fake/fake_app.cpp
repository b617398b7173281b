// SPDX-License-Identifier: MIT
#include "platform/fake/fake_app.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "platform/main_thread.hpp"

namespace platform::fake {

// Runs application code in tests without a window system. The loop queues posted tasks and timers
// until the test drains them on its own thread. The windows log an operation first and then change
// plain public fields if it succeeded, so tests can check both the sequence and the end state. The
// application keeps the windows by label, hides destroyed ones from lookup, and records emitted
// events. A loop must be installed before anything is posted to the main thread, which a page
// probe does.
FakeMainLoop::FakeMainLoop() : main_id_(std::this_thread::get_id()) {
  install_main_executor(this);
}

// Clears the process executor, so it doesn't keep a pointer to a loop that is gone.
FakeMainLoop::~FakeMainLoop() { install_main_executor(nullptr); }

void FakeMainLoop::post(Task task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
}

// The caller holds mutex_, which guards advanced_. After advance(500ms) this reads half a second
// ahead of the steady clock.
std::chrono::steady_clock::time_point FakeMainLoop::now_locked() const {
  return std::chrono::steady_clock::now() + advanced_;
}

// The caller holds mutex_. The map is sorted by due time, so the loop can stop at the first timer
// that isn't due: with timers at 10, 20 and 30 and the clock at 20, the first two move to the
// queue. Timers with equal due times keep the order they were posted in, as a multimap inserts
// equal keys at the end of their range.
void FakeMainLoop::queue_due_timers_locked() {
  const auto now = now_locked();
  while (!timers_.empty() && timers_.begin()->first <= now) {
    queue_.push_back(std::move(timers_.begin()->second));
    timers_.erase(timers_.begin());
  }
}

void FakeMainLoop::post_after(std::chrono::milliseconds delay, Task task) {
  std::lock_guard lock(mutex_);
  // A negative delay counts as zero: -5 ms comes due at once and runs at the next drain, behind
  // tasks already queued.
  timers_.emplace(now_locked() + std::max(delay, std::chrono::milliseconds(0)), std::move(task));
}

void FakeMainLoop::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  // Moves the clock and nothing else; timers this makes due still wait for a drain.
  advanced_ += by;
}

std::size_t FakeMainLoop::pending_timers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

bool FakeMainLoop::is_main_thread() const { return std::this_thread::get_id() == main_id_; }

// Due timers are collected again on each turn, so a timer that comes due while a task runs is
// picked up in the same drain. Timers not yet due don't keep it going. A task that posts itself
// again without delay would keep it from returning.
int FakeMainLoop::drain() {
  int ran = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      queue_due_timers_locked();
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the lock released: a task may post, which takes mutex_, and a std::mutex can't be
    // locked twice by one thread.
    task();
    ++ran;
  }
}

namespace {
// Ids start at 1, and the atomic increment keeps them distinct when windows are built on several
// threads.
std::uint64_t next_instance() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}
}  // namespace

// The flags read the member options, not the parameter, which has been moved from by then. This
// relies on options being declared before them in the class.
FakeWindow::FakeWindow(WindowOptions window_options)
    : options(std::move(window_options)),
      visible(options.visible),
      always_on_top(options.always_on_top),
      skip_taskbar(options.skip_taskbar),
      instance(next_instance()) {}

// The operation is logged before the checks, so failed attempts show in taken_operations too. A
// destroyed window answers NotFound even for operations listed in fail_operations.
Result<void> FakeWindow::record(std::string operation) {
  std::lock_guard lock(mutex_);
  operations_.push_back(operation);
  if (destroyed) return fail(ErrorCode::NotFound, "window destroyed");
  // Cuts the arguments off, so a fail_operations entry of "set_focus_at" matches
  // "set_focus_at(7)". A name without a parenthesis stays whole, as find then gives npos.
  auto base = operation.substr(0, operation.find('('));
  if (std::find(fail_operations.begin(), fail_operations.end(), base) != fail_operations.end()) {
    return fail(ErrorCode::Failed, base + " failed");
  }
  return {};
}

std::vector<std::string> FakeWindow::taken_operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

// The setters below follow this pattern: record decides, and the field changes on success alone,
// so a failed operation leaves the old state readable.
Result<void> FakeWindow::show() {
  auto result = record("show");
  if (result) visible = true;
  return result;
}
Result<void> FakeWindow::show_inactive() {
  auto result = record("show_inactive");
  if (result) visible = true;
  return result;
}
Result<void> FakeWindow::hide() {
  auto result = record("hide");
  if (result) visible = false;
  return result;
}
Result<void> FakeWindow::minimize() {
  auto result = record("minimize");
  if (result) minimized = true;
  return result;
}
Result<void> FakeWindow::unminimize() {
  auto result = record("unminimize");
  if (result) minimized = false;
  return result;
}
Result<void> FakeWindow::set_focus() {
  auto result = record("set_focus");
  if (result) focused = true;
  return result;
}
Result<void> FakeWindow::set_focus_at(std::uint32_t event_time) {
  auto result = record(fmt::format("set_focus_at({})", event_time));
  if (result) focused = true;
  return result;
}
Result<void> FakeWindow::destroy() {
  auto result = record("destroy");
  // Set even when record failed, unlike the other state changes. From here on operations answer
  // NotFound, a second destroy included, and the application treats the label as free.
  destroyed = true;
  return result;
}
Result<void> FakeWindow::set_logical_position(double x, double y) {
  auto result = record(fmt::format("set_logical_position({},{})", x, y));
  // The cast drops the fraction: x = 10.5 at scale 1.5 is 15.75 and is stored as 15.
  if (result) position = {static_cast<int>(x * scale), static_cast<int>(y * scale)};
  return result;
}
Result<void> FakeWindow::set_physical_position(int x, int y) {
  auto result = record(fmt::format("set_physical_position({},{})", x, y));
  if (result) position = {x, y};
  return result;
}
Result<void> FakeWindow::set_logical_size(double width, double height) {
  auto result = record(fmt::format("set_logical_size({},{})", width, height));
  if (result) size = {static_cast<int>(width * scale), static_cast<int>(height * scale)};
  return result;
}
Result<void> FakeWindow::set_physical_size(int width, int height) {
  auto result = record(fmt::format("set_physical_size({},{})", width, height));
  if (result) size = {width, height};
  return result;
}
Result<Position> FakeWindow::outer_position() {
  // Queries go through record as well, so they appear in the log and can be made to fail.
  if (auto result = record("outer_position"); !result) return std::unexpected(result.error());
  return position;
}
Result<Size> FakeWindow::outer_size() {
  if (auto result = record("outer_size"); !result) return std::unexpected(result.error());
  return size;
}
Result<double> FakeWindow::scale_factor() {
  if (auto result = record("scale_factor"); !result) return std::unexpected(result.error());
  return scale;
}
Result<std::optional<Monitor>> FakeWindow::current_monitor() {
  if (auto result = record("current_monitor"); !result) return std::unexpected(result.error());
  return std::optional<Monitor>(Monitor{"FAKE-1", {0, 0}, {1920, 1080}, scale});
}
Result<bool> FakeWindow::is_focused() {
  if (auto result = record("is_focused"); !result) return std::unexpected(result.error());
  return focused;
}
Result<bool> FakeWindow::holds_input_focus() {
  if (auto result = record("holds_input_focus"); !result) return std::unexpected(result.error());
  // With focused off and input_focus on, this is true while is_focused is false.
  return focused || input_focus;
}
Result<bool> FakeWindow::has_open_popup() {
  if (auto result = record("has_open_popup"); !result) return std::unexpected(result.error());
  return popup_open;
}
Result<bool> FakeWindow::is_visible() {
  if (auto result = record("is_visible"); !result) return std::unexpected(result.error());
  return visible;
}
Result<bool> FakeWindow::is_minimized() {
  if (auto result = record("is_minimized"); !result) return std::unexpected(result.error());
  return minimized;
}
Result<bool> FakeWindow::is_always_on_top() {
  if (auto result = record("is_always_on_top"); !result) return std::unexpected(result.error());
  return always_on_top;
}
Result<void> FakeWindow::set_always_on_top(bool on) {
  auto result = record(fmt::format("set_always_on_top({})", on));
  if (result) always_on_top = on;
  return result;
}
Result<void> FakeWindow::set_skip_taskbar(bool skip) {
  auto result = record(fmt::format("set_skip_taskbar({})", skip));
  if (result) skip_taskbar = skip;
  return result;
}
Result<void> FakeWindow::set_title(const std::string& title) {
  auto result = record("set_title");
  if (result) options.title = title;
  return result;
}
Result<void> FakeWindow::set_ignore_cursor_events(bool ignore) {
  auto result = record(fmt::format("set_ignore_cursor_events({})", ignore));
  if (result) ignore_cursor = ignore;
  return result;
}
Result<void> FakeWindow::set_shape_hole(const std::optional<ShapeHole>& hole) {
  // Both forms share the base name, so one fail_operations entry covers setting and clearing the
  // hole.
  auto result = hole ? record(fmt::format("set_shape_hole({},{},{},{})", hole->x, hole->y, hole->width, hole->height))
                     : record("set_shape_hole()");
  if (result) shape_hole = hole;
  return result;
}
Result<void> FakeWindow::hide_and_sync() {
  auto result = record("hide_and_sync");
  if (result) visible = false;
  return result;
}
Result<void> FakeWindow::raise() { return record("raise"); }
Result<bool> FakeWindow::is_maximized() {
  if (auto result = record("is_maximized"); !result) return std::unexpected(result.error());
  return maximized;
}
Result<void> FakeWindow::toggle_maximize() {
  auto result = record("toggle_maximize");
  if (result) maximized = !maximized;
  return result;
}
Result<void> FakeWindow::start_dragging() { return record("start_dragging"); }
Result<void> FakeWindow::set_backdrop(std::shared_ptr<const Backdrop> picture, double shade) {
  auto result = record("set_backdrop");
  if (result) {
    backdrop = std::move(picture);
    backdrop_shade = shade;
  }
  return result;
}
Result<void> FakeWindow::share_pixels(const std::string& name, std::shared_ptr<const SharedPixels> pixels) {
  auto result = record("share_pixels");
  if (result) {
    shared_pixels_name = name;
    shared_pixels = std::move(pixels);
  }
  return result;
}
Result<void> FakeWindow::eval(const std::string& script) {
  auto result = record("eval");
  if (result) scripts.push_back(script);
  return result;
}
Result<void> FakeWindow::probe_page(std::function<void()> answered) {
  auto result = record("probe_page");
  // Posted, not called here, so the answer arrives when the loop is drained. With page_answers off
  // the probe still succeeds, but the callback is dropped, like a page that hangs.
  if (result && page_answers) platform::post_to_main(std::move(answered));
  return result;
}
Result<void> FakeWindow::accept_input() { return record("accept_input"); }
Result<std::string> FakeWindow::url() {
  if (auto result = record("url"); !result) return std::unexpected(result.error());
  return options.url;
}

Result<void> FakeWindow::set_shape(const std::optional<std::vector<Rect>>& rects) {
  // Logs the number of rectangles, not their values. "set_shape(none)" is an absent shape and
  // "set_shape(0)" an empty list.
  auto result = record(rects ? fmt::format("set_shape({})", rects->size()) : std::string("set_shape(none)"));
  if (result) shape = rects;
  return result;
}

Result<void> FakeWindow::set_alpha_rects(const std::vector<AlphaRect>& rects) {
  auto result = record(fmt::format("set_alpha_rects({})", rects.size()));
  if (result) alpha_rects = rects;
  return result;
}

Result<void> FakeWindow::set_box_shadows(const std::vector<BoxShadow>& shadows_set, const std::vector<Rect>& keep_clear) {
  auto result = record(fmt::format("set_box_shadows({})", shadows_set.size()));
  if (result) {
    shadows = shadows_set;
    shadow_keep_clear = keep_clear;
  }
  return result;
}

FakeApp::FakeApp() = default;

// The threads reaching into this application end before any of it goes.
FakeApp::~FakeApp() { owned_threads_.stop_and_join(); }

void FakeApp::watch_compositing(std::function<void(bool)> handler) {
  std::lock_guard lock(mutex_);
  compositing_watchers_.push_back(std::move(handler));
}

void FakeApp::set_composited(bool on) {
  composited = on;
  std::vector<std::function<void(bool)>> watchers;
  {
    // Watchers are copied under the lock and called outside it, so a handler can look up windows
    // or add a watcher without deadlock. One added during the calls is first told of the next
    // change.
    std::lock_guard lock(mutex_);
    watchers = compositing_watchers_;
  }
  for (const auto& watcher : watchers) watcher(on);
}

std::shared_ptr<Window> FakeApp::window(std::string_view label) { return fake_window(label); }

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  // Destroyed windows stay in the map until their label is built again; lookup treats them as
  // absent.
  if (found == windows_.end() || found->second->destroyed) return nullptr;
  return found->second;
}

std::vector<std::string> FakeApp::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) {
    if (!window->destroyed) labels.push_back(label);
  }
  return labels;
}

// The failure lists are checked before the duplicate label, so a listed label reports its forced
// failure even while its window exists.
Result<std::shared_ptr<Window>> FakeApp::build_window(const WindowOptions& options) {
  std::lock_guard lock(mutex_);
  if (std::find(fail_builds_of.begin(), fail_builds_of.end(), options.label) != fail_builds_of.end()) {
    return fail(ErrorCode::Failed, fmt::format("building `{}` failed", options.label));
  }
  if (std::find(failing_builds.begin(), failing_builds.end(), options.label) != failing_builds.end()) {
    return fail(ErrorCode::Failed, fmt::format("cannot build window `{}`", options.label));
  }
  auto found = windows_.find(options.label);
  if (found != windows_.end() && !found->second->destroyed) {
    return fail(ErrorCode::InvalidArgument,
                fmt::format("a webview with label `{}` already exists", options.label));
  }
  auto window = std::make_shared<FakeWindow>(options);
  // Replaces a destroyed window under the same label. Holders of the old one keep it alive, and
  // its instance id tells it from the new one.
  windows_[options.label] = window;
  return std::shared_ptr<Window>(window);
}

Result<void> FakeApp::emit(std::string_view event, const nlohmann::json& payload) {
  std::lock_guard lock(mutex_);
  emitted.emplace_back(std::string(event), payload);
  return {};
}

Result<void> FakeApp::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  std::lock_guard lock(mutex_);
  emitted_to.push_back({std::string(label), std::string(event), payload});
  return {};
}

Result<std::filesystem::path> FakeApp::app_log_dir() {
  if (!log_dir) return fail(ErrorCode::NotFound, "no local data folder");
  return *log_dir;
}

Result<std::filesystem::path> FakeApp::resource_dir() {
  if (!resources) return fail(ErrorCode::NotFound, "no resource folder");
  return *resources;
}

std::shared_ptr<Responder> capturing_responder(std::shared_ptr<CapturedReply> into) {
  // The lambda owns a reference to the capture, so a late reply still has somewhere to go after
  // the test lets go of its own.
  return std::make_shared<Responder>([into](Reply reply) {
    std::lock_guard lock(into->mutex);
    into->replies.push_back(std::move(reply));
  });
}

}  // namespace platform::fake

namespace platform {

// Unit tests build no real application; the library's run links against
// this and fails cleanly if a test ever calls it.
Result<std::unique_ptr<Application>> build_application(AppBuilder, AppContext, std::vector<std::string>) {
  return fail(ErrorCode::Unavailable, "no window system in unit tests");
}

}  // namespace platform
