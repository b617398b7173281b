// SPDX-License-Identifier: MIT
// The holders' record of the accessibility switch (see accessibility_status.hpp).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/accessibility_status.hpp"
#include "platform/private_files.hpp"

namespace platform {
namespace {

constexpr std::string_view kHolderPrefix = "holder-";

// A descriptor closed with its owner; never handed to child processes (an
// inherited holder lock would keep a dead holder alive).
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

Fd open_file(const std::filesystem::path& path) {
  return Fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode));
}

// The folder-wide lock, held while the record is read and changed.
Result<Fd> lock_folder(const std::filesystem::path& folder) {
  if (auto made = create_private_folders(folder); !made) return std::unexpected(made.error());
  Fd lock = open_file(folder / "lock");
  if (!lock) return fail(ErrorCode::Io, fmt::format("open {}: {}", (folder / "lock").string(), std::strerror(errno)));
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(ErrorCode::Io, fmt::format("lock {}: {}", folder.string(), std::strerror(errno)));
  }
  return lock;
}

// Whether another process still holds its holder file; a file whose lock can
// be taken belongs to a holder that is gone, and goes too.
bool holder_alive(const std::filesystem::path& file) {
  Fd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return false;
}

// Counts the live holders other than own (a path, or empty).
int other_live_holders(const std::filesystem::path& folder, const std::filesystem::path& own) {
  int live = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto name = entry.path().filename().string();
    if (!name.starts_with(kHolderPrefix) || entry.path() == own) continue;
    if (holder_alive(entry.path())) ++live;
  }
  return live;
}

std::optional<bool> read_user_value(const std::filesystem::path& folder) {
  std::ifstream in(folder / "user-value");
  std::string word;
  if (!(in >> word)) return std::nullopt;
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

void write_user_value(const std::filesystem::path& folder, bool value) {
  const auto path = folder / "user-value";
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode));
  if (!fd) return;
  const std::string text = value ? "on\n" : "off\n";
  (void)!::write(fd.get(), text.data(), text.size());
}

class FolderHold final : public AccessibilitySwitchHold {
 public:
  FolderHold(std::shared_ptr<AccessibilityStatus> status, std::filesystem::path folder, Fd holder,
             std::filesystem::path holder_path, bool user_value)
      : status_(std::move(status)),
        folder_(std::move(folder)),
        holder_(std::move(holder)),
        holder_path_(std::move(holder_path)),
        user_value_(user_value) {}

  ~FolderHold() override {
    auto lock = lock_folder(folder_);
    std::error_code ignored;
    std::filesystem::remove(holder_path_, ignored);
    holder_.reset();
    if (!lock) return;  // the next holder's start sees this one gone
    if (other_live_holders(folder_, {}) > 0) return;
    const bool user = read_user_value(folder_).value_or(user_value_);
    if (!user && status_->screen_reader_enabled() != true) (void)status_->set_enabled(false);
    std::filesystem::remove(folder_ / "user-value", ignored);
  }

  bool user_value() const override { return user_value_; }

 private:
  std::shared_ptr<AccessibilityStatus> status_;
  std::filesystem::path folder_;
  Fd holder_;
  std::filesystem::path holder_path_;
  bool user_value_;
};

}  // namespace

Result<std::unique_ptr<AccessibilitySwitchHold>> hold_accessibility_switch(
    std::shared_ptr<AccessibilityStatus> status, const std::filesystem::path& folder) {
  auto lock = lock_folder(folder);
  if (!lock) return std::unexpected(lock.error());
  const auto current = status->is_enabled();
  if (!current) return fail(ErrorCode::Unavailable, "no accessibility bus");
  const auto recorded = read_user_value(folder);
  const bool others = other_live_holders(folder, {}) > 0;
  // With other holders the record is the user's value. Without, the switch
  // as found is the user's, unless a holder that died recorded "off": then
  // the switch is on because of that holder.
  const bool user = others ? recorded.value_or(*current) : (recorded == false ? false : *current);
  static std::atomic<unsigned> serial{0};
  const auto holder_path = folder / fmt::format("{}{}-{}", kHolderPrefix, ::getpid(), serial++);
  Fd holder = open_file(holder_path);
  if (!holder || ::flock(holder.get(), LOCK_EX | LOCK_NB) != 0) {
    return fail(ErrorCode::Io, fmt::format("hold {}: {}", holder_path.string(), std::strerror(errno)));
  }
  write_user_value(folder, user);
  if (!*current) (void)status->set_enabled(true);
  return std::make_unique<FolderHold>(std::move(status), folder, std::move(holder), holder_path, user);
}

}  // namespace platform
