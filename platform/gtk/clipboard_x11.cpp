// SPDX-License-Identifier: MIT
// The clipboard without GTK: writes go to a service thread ("clipboard") with
// its own X connection that owns the CLIPBOARD selection and answers other
// programs; reads open a short-lived connection and wait for the owner's
// answer. Neither ever waits for the main loop, so any thread may use them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/gtk/selection_server_x11.hpp"
#include "platform/gtk/x11_connection.hpp"
#include "platform/clipboard.hpp"

namespace platform {
namespace {

using x11::ClipboardContent;
using Clock = std::chrono::steady_clock;
constexpr auto kAnswerWait = std::chrono::seconds(3);

// Waits until the connection has an event or the deadline passes; wake_fd
// (when >= 0) also ends the wait.
bool wait_readable(Display* d, Clock::time_point deadline, int wake_fd = -1) {
  if (XPending(d) > 0) return true;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_fd, POLLIN, 0}};
  return poll(fds, wake_fd >= 0 ? 2 : 1, int(left)) > 0;
}

// Runs the selection server until `stop` says so; shared by the service
// thread and the hand-off child.
void serve(Display* d, x11::SelectionServer& server, int wake_fd, const std::function<bool()>& stop,
           Clock::time_point end = Clock::time_point::max()) {
  while (!stop()) {
    auto deadline = std::min(end, server.next_deadline().value_or(Clock::now() + std::chrono::hours(1)));
    if (Clock::now() >= end) return;
    wait_readable(d, deadline, wake_fd);
    server.pump();
  }
}

// ---- service thread ----------------------------------------------------

class ClipboardService {
 public:
  static ClipboardService& instance() {
    static ClipboardService service;
    return service;
  }

  Result<void> publish(std::shared_ptr<const ClipboardContent> content) {
    std::unique_lock lock(mutex_);
    if (!started_) start_locked();
    if (!display_ok_) return fail(ErrorCode::Unavailable, "cannot open the X display for the clipboard");
    std::uint64_t ticket = ++requested_;
    pending_ = std::move(content);
    char byte = 1;
    (void)!write(wake_[1], &byte, 1);
    if (!done_.wait_for(lock, kAnswerWait, [&] { return answered_ >= ticket; }))
      return fail(ErrorCode::Timeout, "the clipboard service did not answer");
    if (!owned_) return fail(ErrorCode::Failed, "another program kept the clipboard");
    current_ = last_published_;
    return {};
  }

  // The content we serve now, when we still own the clipboard.
  std::shared_ptr<const ClipboardContent> owned_content() {
    std::lock_guard lock(mutex_);
    return still_owner_ ? current_ : nullptr;
  }

 private:
  ClipboardService() = default;

  void start_locked() {
    started_ = true;
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    std::promise<bool> opened;
    auto ready = opened.get_future();
    // The service is one per process and never destroyed: its selection
    // thread serves the clipboard until the process exits.
    std::thread([this, p = std::move(opened)]() mutable { run(std::move(p)); }).detach();
    display_ok_ = ready.get();
  }

  void run(std::promise<bool> opened) {
    pthread_setname_np(pthread_self(), "clipboard");
    auto display = x11::open_display();
    opened.set_value(display != nullptr);
    if (!display) return;
    Display* d = display.get();
    x11::SelectionServer server(d);
    for (;;) {
      serve(d, server, wake_[0], [&] {
        char buffer[64];
        bool woken = read(wake_[0], buffer, sizeof buffer) > 0;
        std::lock_guard lock(mutex_);
        still_owner_ = server.owns();
        return woken;
      });
      std::shared_ptr<const ClipboardContent> content;
      std::uint64_t ticket;
      {
        std::lock_guard lock(mutex_);
        content = std::move(pending_);
        ticket = requested_;
      }
      bool owned = content && server.own(content);
      {
        std::lock_guard lock(mutex_);
        owned_ = owned;
        still_owner_ = owned;
        last_published_ = content;
        answered_ = ticket;
      }
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable done_;
  bool started_ = false;
  bool display_ok_ = false;
  int wake_[2] = {-1, -1};
  std::uint64_t requested_ = 0, answered_ = 0;
  bool owned_ = false, still_owner_ = false;
  std::shared_ptr<const ClipboardContent> pending_, last_published_, current_;
};

// ---- reading -------------------------------------------------------------

// Asks the owner for one target; nullopt when nobody offers it.
Result<std::optional<std::vector<std::uint8_t>>> read_target(const char* target_name) {
  auto display = x11::open_display();
  if (!display) return fail(ErrorCode::Unavailable, "cannot open the X display for the clipboard");
  Display* d = display.get();
  Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(d, window, PropertyChangeMask);
  Atom clipboard = x11::atom(d, "CLIPBOARD"), target = x11::atom(d, target_name),
       property = x11::atom(d, "_TARVIO_CLIP"), incr = x11::atom(d, "INCR");
  XConvertSelection(d, clipboard, target, property, window, CurrentTime);
  XFlush(d);

  auto deadline = Clock::now() + kAnswerWait;
  auto next_event = [&](auto accept, XEvent& event) {
    for (;;) {
      while (XPending(d) > 0) {
        XNextEvent(d, &event);
        if (accept(event)) return true;
      }
      if (!wait_readable(d, deadline)) return false;
    }
  };
  auto take_property = [&](Atom& type) {
    std::vector<std::uint8_t> bytes;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, property, 0, 0x7fffffff / 4, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success && data) {
      std::size_t unit = format == 32 ? sizeof(long) : std::size_t(format / 8);
      bytes.assign(data, data + count * unit);
    }
    if (data) XFree(data);
    return bytes;
  };

  XEvent event;
  bool answered = next_event([&](XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == window; },
                             event);
  std::optional<std::vector<std::uint8_t>> result;
  if (!answered) {
    XDestroyWindow(d, window);
    return fail(ErrorCode::Timeout, "the clipboard owner did not answer");
  }
  if (event.xselection.property != None) {
    Atom type = None;
    auto bytes = take_property(type);  // deleting it starts an INCR transfer
    if (type != incr) {
      result = std::move(bytes);
    } else {
      std::vector<std::uint8_t> all;
      for (;;) {
        deadline = Clock::now() + kAnswerWait;
        bool more = next_event([&](XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property &&
                 e.xproperty.state == PropertyNewValue;
        }, event);
        if (!more) {
          XDestroyWindow(d, window);
          return fail(ErrorCode::Timeout, "the clipboard transfer stopped");
        }
        auto chunk = take_property(type);
        if (chunk.empty()) break;
        all.insert(all.end(), chunk.begin(), chunk.end());
      }
      result = std::move(all);
    }
  }
  XDestroyWindow(d, window);
  return result;
}

// ---- hand-off ------------------------------------------------------------

// In the child: serve the content on a fresh connection until someone else
// owns the clipboard or the time is up. The parent's connection is never
// touched here.
// Closes every descriptor from `first` to `last`, both included.
void close_descriptors(int first, int last) {
  if (first > last) return;
  if (close_range(unsigned(first), unsigned(last), 0) == 0) return;
  const long open_max = sysconf(_SC_OPEN_MAX);
  for (long fd = first; fd <= std::min<long>(last, open_max); ++fd) close(int(fd));
}

// The child may serve for an hour: it keeps none of the caller's open files
// (a file or pipe that someone waits to see closed) and not its working
// folder (a mount that could then not be unmounted). What stays: standard
// input and output on /dev/null, and the answer pipe, whose new number is
// returned.
int leave_the_callers_files(int ready_fd) {
  (void)!chdir("/");
  // Above the standard three, so /dev/null cannot land on it.
  const int ready = fcntl(ready_fd, F_DUPFD_CLOEXEC, 3);
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
  }
  if (ready < 0) {
    close_descriptors(3, INT_MAX);
    return -1;
  }
  close_descriptors(3, ready - 1);
  close_descriptors(ready + 1, INT_MAX);
  return ready;
}

[[noreturn]] void serve_in_child(std::shared_ptr<const ClipboardContent> content, int ready_fd,
                                 std::chrono::seconds max_time) {
  setsid();
  // A lost server connection ends the child quietly, without running the
  // exit handlers it inherited from the parent.
  XSetIOErrorHandler([](Display*) -> int { _exit(0); });
  ready_fd = leave_the_callers_files(ready_fd);
  auto display = x11::open_display();
  char ok = 0;
  if (display) {
    x11::SelectionServer server(display.get());
    ok = server.own(content) ? 1 : 0;
    (void)!write(ready_fd, &ok, 1);
    close(ready_fd);
    if (ok) serve(display.get(), server, -1, [&] { return !server.owns(); }, Clock::now() + max_time);
  } else {
    (void)!write(ready_fd, &ok, 1);
  }
  _exit(0);
}

class X11Clipboard final : public Clipboard {
 public:
  Result<void> write_png(std::vector<std::uint8_t> png) override {
    auto content = std::make_shared<ClipboardContent>();
    content->png = std::move(png);
    return ClipboardService::instance().publish(std::move(content));
  }

  Result<void> write_text(std::string text) override {
    auto content = std::make_shared<ClipboardContent>();
    content->text = std::move(text);
    return ClipboardService::instance().publish(std::move(content));
  }

  Result<void> clear() override {
    return ClipboardService::instance().publish(std::make_shared<ClipboardContent>());
  }

  Result<std::optional<std::vector<std::uint8_t>>> read_png() override { return read_target("image/png"); }

  Result<std::optional<std::string>> read_text() override {
    for (const char* target : {"UTF8_STRING", "STRING"}) {
      auto bytes = read_target(target);
      if (!bytes) return std::unexpected(bytes.error());
      if (*bytes) return std::string((*bytes)->begin(), (*bytes)->end());
    }
    return std::nullopt;
  }

  Result<std::optional<std::vector<std::string>>> read_uri_list() override {
    auto bytes = read_target("text/uri-list");
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::nullopt;
    std::vector<std::string> uris;
    std::string line;
    auto flush = [&] {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line.front() != '#') uris.push_back(line);
      line.clear();
    };
    for (std::uint8_t c : **bytes) {
      if (c == '\n') flush();
      else if (c != 0) line.push_back(char(c));
    }
    flush();
    return uris;
  }

  Result<bool> hand_off_before_exit(std::chrono::seconds max_time) override {
    auto content = ClipboardService::instance().owned_content();
    if (!content) return false;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return fail(ErrorCode::Io, "pipe failed");
    pid_t child = fork();
    if (child < 0) {
      close(ready[0]), close(ready[1]);
      return fail(ErrorCode::Failed, "fork failed");
    }
    if (child == 0) {
      // Forked twice so the server is nobody's zombie while we live on.
      close(ready[0]);
      pid_t server = fork();
      if (server == 0) serve_in_child(content, ready[1], max_time);
      _exit(server < 0 ? 1 : 0);
    }
    close(ready[1]);
    int child_status = 0;
    waitpid(child, &child_status, 0);
    char ok = 0;
    pollfd fd{ready[0], POLLIN, 0};
    bool answered = poll(&fd, 1, int(std::chrono::milliseconds(kAnswerWait).count())) > 0 &&
                    read(ready[0], &ok, 1) == 1;
    close(ready[0]);
    if (!answered || !ok) return fail(ErrorCode::Failed, "the clipboard hand-off child could not take over");
    return true;
  }
};

}  // namespace

std::unique_ptr<Clipboard> create_clipboard() { return std::make_unique<X11Clipboard>(); }

}  // namespace platform
