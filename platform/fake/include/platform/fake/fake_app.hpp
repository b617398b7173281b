// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.hpp"
#include "platform/main_thread.hpp"

namespace platform::fake {

// A main loop for unit tests: the thread that creates it is the main thread,
// posted tasks wait until the test drains them. Installs itself as the
// process executor and removes itself when destroyed.
class FakeMainLoop final : public MainExecutor {
 public:
  FakeMainLoop();
  ~FakeMainLoop() override;

  void post(Task task) override;
  // Timers come due on the loop's clock: the steady clock plus whatever the
  // test advanced. drain() queues the due ones, in due order, then runs them.
  void post_after(std::chrono::milliseconds delay, Task task) override;
  bool is_main_thread() const override;

  // Moves the loop's clock forward, so timers come due without waiting. Any
  // thread.
  void advance(std::chrono::milliseconds by);
  std::size_t pending_timers() const;

  // Runs queued tasks (and those they post) until the queue is empty. Main
  // thread. Returns how many ran.
  int drain();
  // Drains until pred holds or the deadline passes; true when it held.
  template <typename Pred>
  bool drain_until(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (drain() == 0) std::this_thread::yield();
    }
    return true;
  }

 private:
  std::thread::id main_id_;
  mutable std::mutex mutex_;
  std::deque<Task> queue_;
  std::chrono::steady_clock::time_point now_locked() const;
  void queue_due_timers_locked();

  std::chrono::milliseconds advanced_{0};
  std::multimap<std::chrono::steady_clock::time_point, Task> timers_;
};

// A window that records every operation by name ("show", "set_focus",
// "set_always_on_top(true)", …) in `operations`. fail_operations makes
// the named operations fail, to test sequences that must go on.
class FakeWindow final : public Window {
 public:
  explicit FakeWindow(WindowOptions options);

  const std::string& label() const override { return options.label; }
  Result<void> show() override;
  Result<void> show_inactive() override;
  Result<void> hide() override;
  Result<void> minimize() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<void> set_focus_at(std::uint32_t event_time) override;
  Result<void> destroy() override;
  Result<void> set_logical_position(double x, double y) override;
  Result<void> set_physical_position(int x, int y) override;
  Result<void> set_logical_size(double width, double height) override;
  Result<void> set_physical_size(int width, int height) override;
  Result<Position> outer_position() override;
  Result<Size> outer_size() override;
  Result<double> scale_factor() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Result<bool> is_focused() override;
  Result<bool> holds_input_focus() override;
  Result<bool> has_open_popup() override;
  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Result<bool> is_always_on_top() override;
  Result<void> set_always_on_top(bool on) override;
  Result<void> set_skip_taskbar(bool skip) override;
  Result<void> set_title(const std::string& title) override;
  Result<void> set_ignore_cursor_events(bool ignore) override;
  Result<void> set_shape_hole(const std::optional<ShapeHole>& hole) override;
  Result<void> hide_and_sync() override;
  Result<void> raise() override;
  Result<bool> is_maximized() override;
  Result<void> toggle_maximize() override;
  Result<void> start_dragging() override;
  Result<void> set_backdrop(std::shared_ptr<const Backdrop> backdrop, double shade) override;
  Result<void> share_pixels(const std::string& name, std::shared_ptr<const SharedPixels> pixels) override;
  Result<void> eval(const std::string& script) override;
  // Answered on the main loop while page_answers is on, as a live page does.
  Result<void> probe_page(std::function<void()> answered) override;
  Result<void> accept_input() override;
  Result<std::string> url() override;
  Result<void> set_shape(const std::optional<std::vector<Rect>>& rects) override;
  Result<void> set_alpha_rects(const std::vector<AlphaRect>& rects) override;
  Result<void> set_box_shadows(const std::vector<BoxShadow>& shadows, const std::vector<Rect>& keep_clear) override;
  std::uint64_t instance_id() const override { return instance; }

  std::vector<std::string> taken_operations() const;

  WindowOptions options;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  // The display server's focus: on here while the toolkit says otherwise.
  bool input_focus = false;
  bool page_answers = true;
  bool popup_open = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool ignore_cursor = false;
  std::optional<ShapeHole> shape_hole;
  bool maximized = false;
  bool destroyed = false;
  Position position;
  Size size;
  double scale = 1.0;
  std::vector<std::string> fail_operations;
  std::vector<std::string> scripts;
  std::shared_ptr<const Backdrop> backdrop;
  double backdrop_shade = 0.0;
  // What share_pixels handed over, by name; a new hand-over replaces the last.
  std::string shared_pixels_name;
  std::shared_ptr<const SharedPixels> shared_pixels;
  std::optional<std::vector<Rect>> shape;
  std::vector<AlphaRect> alpha_rects;
  std::vector<BoxShadow> shadows;
  std::vector<Rect> shadow_keep_clear;
  const std::uint64_t instance;

 private:
  Result<void> record(std::string operation);
  mutable std::mutex mutex_;
  std::vector<std::string> operations_;
};

// The application handle for unit tests: real pools, fake windows, recorded
// events. Window building happens on the calling thread.
class FakeApp final : public App {
 public:
  FakeApp();
  ~FakeApp() override;
  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;
  StateRegistry& states() override { return *states_; }
  PluginRegistry& plugins() override { return plugins_; }
  ThreadPool& async_pool() override { return async_pool_; }
  ThreadPool& blocking_pool() override { return blocking_pool_; }
  OwnedThreads& owned_threads() override { return owned_threads_; }
  std::shared_ptr<Window> window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  Result<std::shared_ptr<Window>> build_window(const WindowOptions& options) override;
  Result<void> emit(std::string_view event, const nlohmann::json& payload) override;
  Result<void> emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
  Result<std::filesystem::path> app_log_dir() override;
  Result<std::filesystem::path> resource_dir() override;
  std::vector<std::string> args() override { return arguments; }
  Result<Position> cursor_position() override {
    if (!cursor_readable) return fail(ErrorCode::Unavailable, "no pointer device");
    return cursor;
  }
  bool screen_is_composited() override { return composited; }
  void watch_compositing(std::function<void(bool)> handler) override;
  // A compositing manager starts (true) or stops: sets `composited` and calls
  // the watchers on the calling thread.
  void set_composited(bool on);

  std::shared_ptr<FakeWindow> fake_window(std::string_view label);

  std::vector<std::pair<std::string, nlohmann::json>> emitted;
  struct TargetedEvent {
    std::string label;
    std::string event;
    nlohmann::json payload;
  };
  std::vector<TargetedEvent> emitted_to;
  std::vector<std::string> arguments{"tarvio_app"};
  Position cursor;
  bool cursor_readable = true;
  bool composited = true;
  // Labels whose windows fail to build.
  std::vector<std::string> failing_builds;
  std::optional<std::filesystem::path> log_dir;
  std::optional<std::filesystem::path> resources;
  // Labels whose build fails, as a refused webview would.
  std::vector<std::string> fail_builds_of;

 private:
  std::shared_ptr<StateRegistry> states_ = std::make_shared<StateRegistry>();
  PluginRegistry plugins_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  std::vector<std::function<void(bool)>> compositing_watchers_;
  ThreadPool async_pool_{"fake-async", 2};
  ThreadPool blocking_pool_{"fake-blocking", 2, ThreadPool::kBlockingMax};
  OwnedThreads owned_threads_{std::chrono::seconds(2)};
};

// A responder whose reply the test reads after draining the loop.
struct CapturedReply {
  std::mutex mutex;
  std::vector<Reply> replies;
  std::vector<Reply> snapshot() {
    std::lock_guard lock(mutex);
    return replies;
  }
};
std::shared_ptr<Responder> capturing_responder(std::shared_ptr<CapturedReply> into);

}  // namespace platform::fake
