// SPDX-License-Identifier: MIT
#pragma once

// The non-blocking half of the log: a bounded line queue filled by any thread
// and one writer thread that appends to the file of each line's UTC day.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/error.hpp"

namespace velmora::logging {

inline constexpr std::size_t kQueueCapacity = 128'000;

struct QueuedLine {
  std::chrono::sys_days day;  // UTC day of the event: picks the file
  std::string text;
};

// Lossy bounded FIFO. try_push never waits for the consumer, only for the
// short lock around the deque.
class LineQueue {
 public:
  explicit LineQueue(std::size_t capacity) : capacity_(capacity) {}

  // False when the queue is full or closed: the line is dropped.
  bool try_push(QueuedLine line);
  // Blocks until lines are queued or the queue is closed; takes them all.
  // Empty result means closed and drained.
  std::deque<QueuedLine> take_all();
  void close();
  // The consumer has written count more of the lines it took.
  void mark_written(std::size_t count);
  // Waits until every line queued before the call is written, or until the
  // deadline; false when the deadline came first.
  bool wait_written(std::chrono::steady_clock::time_point deadline);

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable written_;
  std::deque<QueuedLine> lines_;
  std::uint64_t queued_count_ = 0;
  std::uint64_t written_count_ = 0;
  bool closed_ = false;
};

class DailyFileWriter {
 public:
  // Opens the file of `today` before the thread starts, so a folder that
  // cannot hold the log fails here.
  static platform::Result<std::unique_ptr<DailyFileWriter>> start(std::filesystem::path folder,
                                                                  std::chrono::sys_days today,
                                                                  std::size_t capacity);
  // Stops and joins the writer after it has written every queued line. The
  // process-wide writer is never destroyed.
  ~DailyFileWriter();
  DailyFileWriter(const DailyFileWriter&) = delete;
  DailyFileWriter& operator=(const DailyFileWriter&) = delete;

  bool push(std::chrono::sys_days day, std::string text) {
    return queue_.try_push({day, std::move(text)});
  }
  // Waits up to limit until the lines pushed before the call are in their
  // files. Any thread.
  bool wait_written(std::chrono::milliseconds limit) {
    return queue_.wait_written(std::chrono::steady_clock::now() + limit);
  }

 private:
  DailyFileWriter(std::filesystem::path folder, std::size_t capacity)
      : folder_(std::move(folder)), queue_(capacity) {}
  bool open_day(std::chrono::sys_days day);
  void write_batch(std::deque<QueuedLine>& batch);
  void run();  // writer thread

  const std::filesystem::path folder_;
  LineQueue queue_;
  int fd_ = -1;  // writer thread only, after start()
  std::chrono::sys_days open_day_{};
  std::thread thread_;
};

}  // namespace velmora::logging
