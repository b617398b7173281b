// SPDX-License-Identifier: MIT
#include "snip/uia_helper_client.hpp"

#include <array>
#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "velmora/logging.hpp"
#include "platform/child_process.hpp"
#include "platform/threads.hpp"
#include "snip/uia_helper_lines.hpp"
#include "snip/snip_commands.hpp"
#include "snip/windows.hpp"

namespace tarvio::snip {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using platform::ChildProcess;

// Keeps one helper process and turns a screen point into the elements of the window there. A query
// resolves the point to a window and answers from the cache if it can; otherwise it takes the
// helper lock, makes sure a process runs, writes one request line and reads lines up to END. The
// stdout reader thread passes those lines on through a queue, so that waiting for an answer can
// end at a deadline. A timeout, a broken stream or an oversized answer kills the process, and the
// next query that needs one starts another.
constexpr std::string_view kTarget = "tarvio_app_lib::element_helper";
constexpr std::string_view kStderrTarget = "tarvio_app_lib::element_helper::stderr";
constexpr std::int64_t kMaxSide = 32768;

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Leading blanks stay, so an indented stderr line keeps its shape in the log and loses just its
// line end.
std::string_view trim_end(std::string_view text) {
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// The five values of a `Wire` in their order, from either form.
std::optional<std::array<const json*, 5>> wire_fields(const json& value) {
  // Starts as null pointers, so an array of four leaves the label slot null, which parse_wire
  // takes as no label. The pointers lead into value, which must outlive them.
  std::array<const json*, 5> fields{};
  if (value.is_object()) {
    const char* keys[] = {"x", "y", "w", "h", "t"};
    for (std::size_t i = 0; i < 5; ++i) {
      auto found = value.find(keys[i]);
      fields[i] = found == value.end() ? nullptr : &*found;
    }
  } else if (value.is_array() && (value.size() == 4 || value.size() == 5)) {
    for (std::size_t i = 0; i < value.size(); ++i) fields[i] = &value[i];
  } else {
    return std::nullopt;
  }
  return fields;
}

}  // namespace

std::optional<AutomationElement> parse_wire(std::string_view line) {
  // The false turns exceptions off: malformed text comes back as a discarded value and costs the
  // answer this one element.
  auto value = json::parse(line, nullptr, false);
  auto fields = value.is_discarded() ? std::nullopt : wire_fields(value);
  if (!fields) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((*fields)[i] == nullptr || !(*fields)[i]->is_number()) return std::nullopt;
  }
  const json* label = (*fields)[4];
  if (label != nullptr && !label->is_null() && !label->is_string()) return std::nullopt;
  auto number = [&](std::size_t i) { return round_delta((*fields)[i]->get<double>()); };
  const std::int64_t w = number(2), h = number(3);
  // Checked after rounding: a width of 0.5 becomes 1 and passes, 0.4 becomes 0 and drops the
  // element, 32768.4 becomes 32768 and still fits.
  if (w < 1 || w > kMaxSide || h < 1 || h > kMaxSide) return std::nullopt;
  std::string text = label != nullptr && label->is_string() ? label->get<std::string>() : std::string();
  return AutomationElement{cut_label(text), number(0), number(1), w, h};
}

// Child and queue are shared pointers because the reader threads capture their own copies, so
// neither goes away under a reader still at work.
struct UiaHelperClient::Running {
  std::shared_ptr<ChildProcess> child;
  std::shared_ptr<LineQueue> lines;
  platform::NamedThread stdout_reader;
  platform::NamedThread stderr_reader;
};

UiaHelperClient::UiaHelperClient(UiaHelperSettings settings) : settings_(std::move(settings)) {}

UiaHelperClient::~UiaHelperClient() { shutdown(); }

// Needs helper_mutex_. Returns true at once when a process is already there. After a failed start,
// later calls return false without trying again, so a query does not pay for another attempt.
bool UiaHelperClient::spawn_locked() {
  if (running_) return true;
  if (spawn_failed_) return false;
  auto started = [&]() -> platform::Result<std::unique_ptr<Running>> {
    auto child = ChildProcess::spawn(settings_.program, settings_.args);
    if (!child) return std::unexpected(child.error());
    auto running = std::make_unique<Running>();
    running->child = *child;
    running->lines = std::make_shared<LineQueue>();
    auto out = platform::spawn_thread("", 0, [child = *child, lines = running->lines] {
      // The limit counts the line end, so the two extra bytes let a line with exactly
      // kMaxAnswerBytes of text through with "\r\n" behind it.
      auto end = read_lines(*child, ChildProcess::Stream::Out, kMaxAnswerBytes + 2,
                            [&](std::string line) { lines->push_line(std::move(line)); });
      // The error goes in before the close, so the client meets it ahead of Closed. The close
      // follows in either case and wakes a client still waiting.
      if (end == LinesEnd::Broken) lines->push_read_error();
      lines->close();
    });
    auto err = platform::spawn_thread("", 0, [child = *child] {
      read_lines(*child, ChildProcess::Stream::Err, kMaxAnswerBytes, [](std::string line) {
        velmora::logging::warn(kStderrTarget, fmt::format("element helper stderr: {}", trim_end(line)));
      });
    });
    // If just one reader started, killing the process ends the stream it reads, so its loop can
    // finish.
    if (!out || !err) {
      (*child)->kill_and_wait();
      return std::unexpected(!out ? out.error() : err.error());
    }
    running->stdout_reader = std::move(*out);
    running->stderr_reader = std::move(*err);
    return running;
  }();
  if (!started) {
    velmora::logging::error(kTarget, "element helper spawn failed", {{"err", started.error().message}});
    spawn_failed_ = true;
    return false;
  }
  running_ = std::move(*started);
  // Both marks belong to one process: a new one has yet to print READY, and query may wait for it
  // once more.
  ready_ = false;
  first_wait_ = false;
  return true;
}

// Drops lines until READY arrives. Running out of time is no error: ready_ stays false and the
// caller writes its request anyway, for the helper to read once it gets that far.
void UiaHelperClient::wait_ready_locked(std::chrono::milliseconds limit) {
  if (ready_) return;
  const auto deadline = Clock::now() + limit;
  if (!running_) return;
  std::string line;
  while (Clock::now() < deadline) {
    if (running_->lines->pop(deadline, line) != LineQueue::Pop::Line) return;
    if (trim(line) == "READY") {
      ready_ = true;
      return;
    }
  }
}

// The process goes first: its end closes the streams and lets both readers leave their loops.
// Joining before that would wait on a helper that has no reason to exit.
void UiaHelperClient::kill_locked() {
  if (!running_) return;
  running_->child->kill_and_wait();
  running_->stdout_reader.join();
  running_->stderr_reader.join();
  running_.reset();
}

// A value is the text of the failure; nothing means the request was written.
std::optional<std::string> UiaHelperClient::write_request_locked(platform::WindowHandle window) {
  auto written = running_->child->write(fmt::format("dump,{}\n", window));
  if (written) return std::nullopt;
  return written.error().message;
}

UiaAnswer UiaHelperClient::read_answer_locked() {
  // A "null" line does not lift the deadline: a helper that stalls after it
  // would otherwise hold the helper lock, and the finish waiting for it on the
  // main thread, for as long as it likes.
  const auto deadline = Clock::now() + settings_.answer_limit;
  bool usable = true;
  std::vector<std::string> kept;
  std::size_t total = 0;
  for (std::string line;;) {
    switch (running_->lines->pop(deadline, line)) {
      case LineQueue::Pop::Timeout:
        // A late answer would otherwise stay in the queue and be read as the reply to the next
        // request, for another window.
        kill_locked();
        return std::unexpected("timeout");
      case LineQueue::Pop::Closed:
      case LineQueue::Pop::ReadError:
        kill_locked();
        return std::unexpected("query-failed");
      case LineQueue::Pop::Line:
        break;
    }
    const auto text = trim(line);
    if (text == "null") {
      // Reading goes on to END, or that line would be left over and finish the next answer before
      // it began.
      usable = false;
      continue;
    }
    if (text == "END") break;
    // The reader limits single lines; this limits their sum. Two lines of 9 MiB each pass there,
    // but 18 MiB is over the 16 MiB allowed here.
    total += text.size();
    if (total > kMaxAnswerBytes) {
      kill_locked();
      return std::unexpected("query-failed");
    }
    kept.emplace_back(text);
  }
  if (!usable) return std::unexpected("no-element");
  std::vector<AutomationElement> elements;
  for (const auto& text : kept) {
    // A READY that came after the wait had ended is among these lines. It is not JSON, so it drops
    // out here like any malformed element.
    if (auto element = parse_wire(text)) elements.push_back(std::move(*element));
  }
  if (elements.empty()) return std::unexpected("no-element");
  return elements;
}

UiaAnswer UiaHelperClient::query(std::int64_t sx, std::int64_t sy) {
  auto window = settings_.window_at(sx, sy);
  if (!window) return std::unexpected("no-element");
  {
    std::lock_guard cache(cache_mutex_);
    // A cached window is answered without the helper lock, so it does not wait behind a query in
    // progress.
    if (auto found = cache_.find(*window); found != cache_.end()) return found->second;
  }
  std::lock_guard helper(helper_mutex_);
  // The helper reads the id as a signed 64-bit number above zero, so other ids are refused before
  // a process is started for them.
  if (*window == 0 || *window > static_cast<platform::WindowHandle>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected("invalid-bounds");
  }
  if (!spawn_locked()) return std::unexpected("unavailable");
  if (!ready_ && !first_wait_) {
    // Set before the wait, so a helper that stays silent costs this delay once; later queries to
    // it go straight to writing.
    first_wait_ = true;
    wait_ready_locked(settings_.ready_wait);
  }
  if (!spawn_locked()) return std::unexpected("unavailable");
  // A process that has ended can show up as a failed write. It is replaced once and the same
  // request repeated; a second failure ends the query.
  if (auto failure = write_request_locked(*window)) {
    velmora::logging::warn(kTarget, "element helper input write failed, rebuilding helper", {{"err", *failure}});
    kill_locked();
    if (!spawn_locked()) return std::unexpected("unavailable");
    wait_ready_locked(settings_.rebuild_ready_wait);
    if (auto again = write_request_locked(*window)) {
      velmora::logging::warn(kTarget, "element helper input write failed after rebuild", {{"err", *again}});
      kill_locked();
      return std::unexpected("query-failed");
    }
  }
  auto answer = read_answer_locked();
  // Failures, "no-element" included, stay out of the cache, so the window is asked again next
  // time.
  if (answer) {
    std::lock_guard cache(cache_mutex_);
    cache_[*window] = *answer;
  }
  return answer;
}

// One hold of the lock covers both steps, so no query slips in between. READY is not awaited here,
// and a failed start shows as "unavailable" in the next query that needs the helper.
void UiaHelperClient::restart() {
  std::lock_guard helper(helper_mutex_);
  kill_locked();
  (void)spawn_locked();
}

void UiaHelperClient::shutdown() {
  std::lock_guard helper(helper_mutex_);
  kill_locked();
}

void UiaHelperClient::clear_cache() {
  std::lock_guard cache(cache_mutex_);
  cache_.clear();
}

// Can block for as long as a query in progress. True means started and not yet killed here; a
// process that ended by itself still counts.
bool UiaHelperClient::running() {
  std::lock_guard helper(helper_mutex_);
  return running_ != nullptr;
}

UiaHelperClient& uia_helper() {
  // Never destroyed: the helper ends by itself when the program's end closes
  // its input.
  static auto* client = [] {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    UiaHelperSettings settings;
    settings.program = (exe.parent_path() / "tarvio_uia_helper").string();
    // In the order of parse_helper_args. Without a fourth argument the helper keeps its budget of
    // 2500 ms, below the 3000 ms this client waits.
    settings.args = {"40", "30000", "4"};
    settings.window_at = [](std::int64_t x, std::int64_t y) { return windows::top_level_window_at(x, y); };
    return new UiaHelperClient(std::move(settings));
  }();
  return *client;
}

UiaAnswer query_uia_helper(std::int64_t sx, std::int64_t sy) { return uia_helper().query(sx, sy); }
void restart_uia_helper() { uia_helper().restart(); }
void shutdown_uia_helper() { uia_helper().shutdown(); }
void clear_uia_cache() { uia_helper().clear_cache(); }

}  // namespace tarvio::snip
