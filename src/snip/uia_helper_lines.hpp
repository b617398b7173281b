// SPDX-License-Identifier: MIT
#pragma once
// What travels from the helper's output to the client: a queue of lines or
// read errors, filled by the stdout reader thread, and the line reader both
// reader threads run.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.hpp"

namespace tarvio::snip {

// Unbounded first-in first-out queue; one sender (the stdout reader), one
// receiver (the client, under the helper lock). Any thread.
class LineQueue {
 public:
  enum class Pop { Line, ReadError, Timeout, Closed };
  void push_line(std::string line);
  void push_read_error();
  // The sender is gone: once the queue is empty, receivers see Closed.
  void close();
  // The next entry, waiting until the deadline; a deadline that has passed
  // takes only what is already queued.
  Pop pop(std::chrono::steady_clock::time_point deadline, std::string& line);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::optional<std::string>> entries_;  // nothing = read error
  bool closed_ = false;
};

// No line of the helper can be longer than an answer may be.
inline constexpr std::size_t kMaxAnswerBytes = 16u * 1024u * 1024u;
inline constexpr std::size_t kReadBufferBytes = 8 * 1024;

enum class LinesEnd { EndOfStream, Broken };

// Reads stream through an 8 KiB buffer and hands over each line as read,
// "\n" included (the last one may lack it). A line that is not UTF-8 or longer
// than max_line bytes, and a read failure, end the reading as Broken.
LinesEnd read_lines(platform::ChildProcess& child, platform::ChildProcess::Stream stream, std::size_t max_line,
                    const std::function<void(std::string line)>& on_line);

}  // namespace tarvio::snip
