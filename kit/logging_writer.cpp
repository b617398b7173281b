// SPDX-License-Identifier: MIT
#include "velmora/logging_writer.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "velmora/logging_format.hpp"
#include "platform/private_files.hpp"

namespace velmora::logging {

// Hands log lines from the threads that emit them to one writer thread, which appends them to a
// file per day. The thread takes everything waiting as one batch, writes it and then reports the
// count, which wakes those blocked in wait_written. One mutex guards the queue's list, counters
// and closed flag; the file descriptor and open day belong to the writer thread once it runs. A
// full or closed queue refuses a line at once, so a slow disk costs lines and does not block
// emitters.
bool LineQueue::try_push(QueuedLine line) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || lines_.size() >= capacity_) return false;
    lines_.push_back(std::move(line));
    ++queued_count_;
  }
  ready_.notify_one();
  return true;
}

std::deque<QueuedLine> LineQueue::take_all() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !lines_.empty(); });
  // Lines left at closing are still handed out; an empty result therefore means closed and
  // drained.
  return std::exchange(lines_, {});
}

void LineQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

void LineQueue::mark_written(std::size_t count) {
  {
    std::lock_guard lock(mutex_);
    written_count_ += count;
  }
  written_.notify_all();
}

bool LineQueue::wait_written(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The goal is fixed on entry, so lines pushed during the wait do not prolong it: with 10 queued
  // and 7 written, it ends at 10 even if an 11th arrives.
  const auto target = queued_count_;
  return written_.wait_until(lock, deadline, [&] { return written_count_ >= target; });
}

platform::Result<std::unique_ptr<DailyFileWriter>> DailyFileWriter::start(
    std::filesystem::path folder, std::chrono::sys_days today, std::size_t capacity) {
  std::unique_ptr<DailyFileWriter> writer(new DailyFileWriter(std::move(folder), capacity));
  // Opening the first file before the thread exists lets a failure go back to the caller as an
  // error.
  if (!writer->open_day(today)) {
    return platform::fail(platform::ErrorCode::Io,
                          fmt::format("cannot open {}: {}",
                                      (writer->folder_ / daily_file_name(today)).string(),
                                      std::strerror(errno)));
  }
  writer->thread_ = std::thread([raw = writer.get()] { raw->run(); });
  pthread_setname_np(writer->thread_.native_handle(), "velmora-log");
  return writer;
}

DailyFileWriter::~DailyFileWriter() {
  // The order matters: closing lets run drain the queue and end, and the descriptor may go only
  // once the joined thread has stopped using it.
  queue_.close();
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

bool DailyFileWriter::open_day(std::chrono::sys_days day) {
  const auto path = folder_ / daily_file_name(day);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, platform::kPrivateFileMode);
  if (fd < 0) return false;
  // A day's file from an older version may still be open to others.
  (void)::fchmod(fd, platform::kPrivateFileMode);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  open_day_ = day;
  return true;
}

void DailyFileWriter::write_batch(std::deque<QueuedLine>& batch) {
  std::string chunk;
  auto flush = [&] {
    for (std::size_t done = 0; fd_ >= 0 && done < chunk.size();) {
      const ssize_t n = ::write(fd_, chunk.data() + done, chunk.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // disk full or gone: the rest of the chunk is lost
      // A write may take only part of the chunk; the loop goes on from there.
      done += static_cast<std::size_t>(n);
    }
    chunk.clear();
  };
  for (auto& line : batch) {
    if (line.day != open_day_ || fd_ < 0) {
      // The text gathered so far belongs to the day still open, so it must be written before the
      // descriptor changes.
      flush();
      // A failed open keeps writing to the previous file and retries with the
      // next line.
      open_day(line.day);
    }
    chunk += line.text;
  }
  flush();
}

void DailyFileWriter::run() {
  for (auto batch = queue_.take_all(); !batch.empty(); batch = queue_.take_all()) {
    write_batch(batch);
    // Lines count as written even when the disk refused them; otherwise waiters would sit until
    // their deadline.
    queue_.mark_written(batch.size());
  }
}

}  // namespace velmora::logging
