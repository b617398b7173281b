// SPDX-License-Identifier: MIT
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

// Runs a helper program with its three standard streams on pipes, and lets one thread stop it
// while another waits for its output. spawn builds the pipes, starts the child and keeps the
// parent's ends; write and read then move bytes with blocking calls. kill_and_wait kills and reaps
// the child, then signals the stop_ eventfd, which read polls beside the pipe, so a blocked reader
// wakes. The destructor takes the same path before it closes the remaining descriptors.
extern char** environ;

namespace platform {
namespace {

std::string errno_text(const char* what, int code) { return fmt::format("{}: {}", what, std::strerror(code)); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

bool open_pipe(Pipe& p) {
  int fds[2];
  // Close-on-exec keeps these ends out of other programs this process starts; the dup2 copies in
  // the child do not inherit the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read = fds[0];
  p.write = fds[1];
  return true;
}

// SIGPIPE is sent to the writing thread: blocked around the write, and a
// signal that the write raised is taken back before the mask is restored.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already waiting is not ours to take back and stays pending after the
    // destructor.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlock() {
    if (raised_ && !was_pending_) {
      timespec none{};
      while (sigtimedwait(&pipe_, nullptr, &none) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  void raised() { raised_ = true; }

 private:
  sigset_t pipe_{};
  sigset_t saved_{};
  bool was_pending_ = false;
  bool raised_ = false;
};

}  // namespace

Result<std::shared_ptr<ChildProcess>> ChildProcess::spawn(const std::string& program,
                                                          const std::vector<std::string>& args) {
  Pipe in, out, err;
  if (!open_pipe(in) || !open_pipe(out) || !open_pipe(err)) return fail(ErrorCode::Io, errno_text("pipe2", errno));
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  // File actions run in the order added: after the three dup2 steps, the child keeps only
  // descriptors 0, 1 and 2.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with no blocked signals and SIGPIPE at its default,
  // whatever the spawning thread had.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, and takes the program as a path
  // without searching PATH.
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return fail(ErrorCode::NotFound, errno_text(program.c_str(), failed));

  std::shared_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pid;
  child->stop_ = ::eventfd(0, EFD_CLOEXEC);
  // The swaps leave -1 in the pipes, so their destructors close only the child's ends. The parent
  // must not keep those: an open write end here would stop read from ever seeing end of file.
  std::swap(child->stdin_, in.write);
  std::swap(child->stdout_, out.read);
  std::swap(child->stderr_, err.read);
  if (child->stop_ < 0) {
    const int code = errno;
    child->kill_and_wait();
    return fail(ErrorCode::Io, errno_text("eventfd", code));
  }
  return child;
}

ChildProcess::~ChildProcess() {
  kill_and_wait();
  close_fd(stdout_);
  close_fd(stderr_);
  close_fd(stop_);
}

// Returns once the pipe has taken every byte; after an error, some of them may already have gone
// to the child.
Result<void> ChildProcess::write(std::string_view bytes) {
  if (stdin_ < 0) return fail(ErrorCode::Io, "the helper's input is closed");
  SigpipeBlock block;
  while (!bytes.empty()) {
    const ssize_t n = ::write(stdin_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      if (code == EPIPE) block.raised();
      return fail(ErrorCode::Io, errno_text("write", code));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::size_t> ChildProcess::read(Stream stream, char* buffer, std::size_t size) {
  const int fd = stream == Stream::Out ? stdout_ : stderr_;
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(ErrorCode::Io, errno_text("poll", errno));
    }
    // Checked before the pipe, so output still unread at a stop is given up. Nothing drains the
    // eventfd, so later calls are cancelled too.
    if (fds[1].revents != 0) return fail(ErrorCode::Cancelled, "the helper was stopped");
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return fail(ErrorCode::Io, errno_text("read", errno));
    // With a buffer of nonzero size, zero means end of file.
    return static_cast<std::size_t>(n);
  }
}

void ChildProcess::kill_and_wait() {
  std::lock_guard lock(mutex_);
  // Once the child is reaped its pid can be reused, so a second call must not signal it.
  if (reaped_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  close_fd(stdin_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (stop_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
  }
}

}  // namespace platform
