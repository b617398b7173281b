// SPDX-License-Identifier: MIT
#include "snip/uia_helper_lines.hpp"

#include <array>
#include <utility>

#include "platform/utf8.hpp"

namespace tarvio::snip {

// Cuts a child's output into lines and carries them from one thread to another. read_lines builds
// lines from raw chunks and hands each to a callback; for stdout the callback pushes into the
// queue, which the client empties with pop. Entries and the closed mark share one mutex, and
// pushing or closing notifies after releasing it.
void LineQueue::push_line(std::string line) {
  {
    std::lock_guard lock(mutex_);
    entries_.emplace_back(std::move(line));
  }
  ready_.notify_one();
}

void LineQueue::push_read_error() {
  {
    std::lock_guard lock(mutex_);
    entries_.emplace_back(std::nullopt);
  }
  ready_.notify_one();
}

void LineQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

LineQueue::Pop LineQueue::pop(std::chrono::steady_clock::time_point deadline, std::string& line) {
  std::unique_lock lock(mutex_);
  ready_.wait_until(lock, deadline, [this] { return !entries_.empty() || closed_; });
  // Entries count before closed_, so lines queued ahead of the close are still delivered.
  if (entries_.empty()) return closed_ ? Pop::Closed : Pop::Timeout;
  auto entry = std::move(entries_.front());
  entries_.pop_front();
  if (!entry) return Pop::ReadError;
  line = std::move(*entry);
  return Pop::Line;
}

LinesEnd read_lines(platform::ChildProcess& child, platform::ChildProcess::Stream stream, std::size_t max_line,
                    const std::function<void(std::string line)>& on_line) {
  std::array<char, kReadBufferBytes> buffer{};
  std::string line;
  auto hand_over = [&] {
    // Checked on the whole line, since a chunk may end in the middle of a character.
    if (!platform::is_valid_utf8(line)) return false;
    on_line(std::exchange(line, {}));
    return true;
  };
  for (;;) {
    auto read = child.read(stream, buffer.data(), buffer.size());
    if (!read) return LinesEnd::Broken;
    if (*read == 0) return line.empty() || hand_over() ? LinesEnd::EndOfStream : LinesEnd::Broken;
    std::string_view chunk(buffer.data(), *read);
    while (!chunk.empty()) {
      const auto end = chunk.find('\n');
      const auto take = end == std::string_view::npos ? chunk.size() : end + 1;
      line.append(chunk.substr(0, take));
      chunk.remove_prefix(take);
      // Checked after each append, so a line without end overshoots max_line by at most one
      // buffer.
      if (line.size() > max_line) return LinesEnd::Broken;
      if (end != std::string_view::npos && !hand_over()) return LinesEnd::Broken;
    }
  }
}

}  // namespace tarvio::snip
