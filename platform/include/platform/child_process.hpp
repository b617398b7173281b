// SPDX-License-Identifier: MIT
#pragma once
// A child process that talks to us through three pipes: its standard input,
// output and error.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform {

class ChildProcess {
 public:
  enum class Stream { Out, Err };

  // Starts program by its path, never looked up on the search path, with
  // args after argv[0]. In the child only the three pipes stay open; our ends
  // are close-on-exec, so later children inherit none of them. Any thread;
  // fails with the system's reason (for example a missing program).
  static Result<std::shared_ptr<ChildProcess>> spawn(const std::string& program,
                                                     const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes every byte to the child's input. Any thread, but never while
  // another thread runs kill_and_wait. Fails (Io) when the child no longer
  // reads it; never raises SIGPIPE.
  Result<void> write(std::string_view bytes);
  // Blocks until bytes arrive on stream; 0 at its end. Fails (Cancelled) once
  // kill_and_wait has run, so a reader never outlives the process for long.
  // One reader thread per stream.
  Result<std::size_t> read(Stream stream, char* buffer, std::size_t size);
  // SIGKILL, closes the child's input, waits for the process to end (no
  // zombie) and wakes blocked readers. Any thread; later calls do nothing.
  void kill_and_wait();
  pid_t pid() const { return pid_; }

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  int stop_ = -1;  // eventfd, readable once the process was killed
  std::mutex mutex_;
  bool reaped_ = false;
};

}  // namespace platform
