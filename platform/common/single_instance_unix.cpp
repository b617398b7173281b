// SPDX-License-Identifier: MIT
// Single instance on Linux: an flock'ed lock file says who runs, a Unix stream
// socket beside it carries a later start's arguments to the running one.
// Wire form: tag (u32, little endian), length (u32, little endian), then the
// hand-over items; the primary answers one byte as soon as it holds the whole
// message and another once the main thread has acted on it.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/single_instance.hpp"
#include "platform/user_dirs.hpp"

namespace platform {
namespace {

constexpr char kTaken = 0x05;
constexpr char kAck = 0x06;
// Connections whose message is still arriving. When more come, the oldest
// goes: a start sends its whole message as it connects, so the one dropped
// is the one that has sent nothing for longest.
constexpr std::size_t kMaxWaitingPeers = 64;

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset(o.fd);
      o.fd = -1;
    }
    return *this;
  }
  void reset(int f = -1) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
};

std::string errno_text(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void put_u32(char* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get_u32(const char* in) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return v;
}

// The next byte from `fd` within `timeout_ms`; nothing on a timeout, an
// error or the end of the stream.
std::optional<char> read_byte(int fd, std::uint32_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return std::nullopt;
    return byte;
  }
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(addr.sun_path)) return fail(ErrorCode::InvalidArgument, "socket path too long: " + text);
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// A later start's connection while its message arrives. Each has its own
// deadline, so a peer that sends slowly (or not at all) holds up nobody else.
struct Peer {
  Fd conn;
  std::string bytes;
  std::chrono::steady_clock::time_point deadline;
};

enum class PeerState { waiting, complete, refused };

// The message in `bytes` so far: the tag, the size cap, and whether all of it
// is there; a complete one is decoded into `message`.
PeerState judge(std::string_view bytes, HandOver& message) {
  if (bytes.size() < 8) return PeerState::waiting;
  if (get_u32(bytes.data()) != kHandOverTag) return PeerState::refused;
  const std::uint32_t size = get_u32(bytes.data() + 4);
  if (size > kHandOverMaxBytes) return PeerState::refused;
  if (bytes.size() < 8 + std::size_t{size}) return PeerState::waiting;
  if (bytes.size() > 8 + std::size_t{size}) return PeerState::refused;
  auto decoded = decode_hand_over(bytes.substr(8, size));
  if (!decoded) return PeerState::refused;
  message = std::move(*decoded);
  return PeerState::complete;
}

// Reads what the peer has sent so far (the socket does not block) and judges
// it. A peer that ends its side before the message is whole is refused.
PeerState read_available(Peer& peer, HandOver& message) {
  bool ended = false;
  for (;;) {
    std::array<char, 4096> chunk{};
    const ssize_t n = ::recv(peer.conn.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) return PeerState::refused;
    if (n == 0) {
      ended = true;
      break;
    }
    peer.bytes.append(chunk.data(), static_cast<std::size_t>(n));
    if (peer.bytes.size() > kHandOverMaxBytes + 8) return PeerState::refused;
  }
  const PeerState state = judge(peer.bytes, message);
  return ended && state == PeerState::waiting ? PeerState::refused : state;
}

bool peer_is(int fd, uid_t uid) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == uid;
}

class UnixSingleInstance final : public SingleInstance {
 public:
  explicit UnixSingleInstance(SingleInstanceOptions options) : options_(std::move(options)) {}

  ~UnixSingleInstance() override { release(); }

  void release() override {
    if (acceptor_.joinable()) {
      const char stop = 1;
      [[maybe_unused]] auto n = ::write(wake_write_.fd, &stop, 1);
      acceptor_.join();
      listen_.reset();
      std::error_code ec;
      std::filesystem::remove(socket_path_, ec);
    }
    // Closing the only descriptor of the lock file drops the flock.
    lock_.reset();
  }

  Result<InstanceRole> claim(const HandOver& mine, OnHandOver on_hand_over) override {
    std::filesystem::path folder = options_.folder;
    if (folder.empty()) {
      auto found = runtime_folder();
      if (!found) return std::unexpected(found.error());
      folder = *found;
    }
    socket_path_ = folder / std::string(kSocketFileName);
    const auto lock_path = folder / std::string(kLockFileName);
    lock_.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock_.fd < 0) return fail(ErrorCode::Io, errno_text("open " + lock_path.string()));
    if (::flock(lock_.fd, LOCK_EX | LOCK_NB) == 0) return become_primary(std::move(on_hand_over));
    if (errno != EWOULDBLOCK) return fail(ErrorCode::Io, errno_text("flock " + lock_path.string()));
    lock_.reset();
    return hand_over(mine);
  }

 private:
  Result<InstanceRole> become_primary(OnHandOver on_hand_over) {
    auto addr = socket_address(socket_path_);
    if (!addr) return std::unexpected(addr.error());
    // A socket left by a crashed primary: the lock proves nobody serves it.
    ::unlink(socket_path_.c_str());
    listen_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listen_.fd < 0) return fail(ErrorCode::Io, errno_text("socket"));
    if (::bind(listen_.fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0)
      return fail(ErrorCode::Io, errno_text("bind " + socket_path_.string()));
    ::chmod(socket_path_.c_str(), 0600);
    if (::listen(listen_.fd, SOMAXCONN) != 0) return fail(ErrorCode::Io, errno_text("listen"));
    // The acceptor drains the backlog on each wake-up without blocking.
    if (::fcntl(listen_.fd, F_SETFL, ::fcntl(listen_.fd, F_GETFL) | O_NONBLOCK) != 0)
      return fail(ErrorCode::Io, errno_text("fcntl"));
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(ErrorCode::Io, errno_text("pipe"));
    wake_read_.reset(pipe_fds[0]);
    wake_write_.reset(pipe_fds[1]);
    acceptor_ = std::thread([this, cb = std::move(on_hand_over)] {
      pthread_setname_np(pthread_self(), "single-inst");
      accept_loop(cb);
    });
    return InstanceRole::primary;
  }

  // Serves every connection at once: the listening socket, the stop pipe and
  // each peer whose message is still arriving. A peer gets peer_deadline_ms
  // for its whole message; a complete one is confirmed at once, its callback
  // posted, and the acknowledgement follows from the main thread.
  void accept_loop(const OnHandOver& on_hand_over) {
    using Clock = std::chrono::steady_clock;
    std::vector<Peer> peers;
    while (true) {
      const auto now = Clock::now();
      std::erase_if(peers, [&](const Peer& peer) { return peer.deadline <= now; });
      int timeout_ms = -1;
      for (const auto& peer : peers) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(peer.deadline - now).count();
        if (timeout_ms < 0 || left < timeout_ms) timeout_ms = static_cast<int>(left);
      }
      std::vector<pollfd> fds{{listen_.fd, POLLIN, 0}, {wake_read_.fd, POLLIN, 0}};
      for (const auto& peer : peers) fds.push_back({peer.conn.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      // Peers first (their indexes follow the poll list), then the new ones.
      std::vector<Peer> waiting;
      for (std::size_t i = 0; i < peers.size(); ++i) {
        if (fds[i + 2].revents == 0 || serve(peers[i], on_hand_over) == PeerState::waiting)
          waiting.push_back(std::move(peers[i]));
      }
      peers = std::move(waiting);
      if ((fds[0].revents & POLLIN) != 0) accept_waiting(peers, on_hand_over);
    }
  }

  // Takes every connection the backlog holds. Most starts have sent their
  // whole message by now and are served on the spot; the others wait in
  // `peers`, the oldest giving way when it is full.
  void accept_waiting(std::vector<Peer>& peers, const OnHandOver& on_hand_over) {
    const uid_t accepted_uid = options_.accepted_uid.value_or(::getuid());
    const auto allowance = std::chrono::milliseconds(options_.peer_deadline_ms);
    while (true) {
      Fd conn(::accept4(listen_.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (conn.fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // EAGAIN: the backlog is empty
      }
      if (!peer_is(conn.fd, accepted_uid)) continue;
      Peer peer{std::move(conn), {}, std::chrono::steady_clock::now() + allowance};
      if (serve(peer, on_hand_over) != PeerState::waiting) continue;
      if (peers.size() >= kMaxWaitingPeers) peers.erase(peers.begin());
      peers.push_back(std::move(peer));
    }
  }

  // Reads what the peer has sent; a refused one is closed (it sees no
  // confirmation), a complete one is confirmed and delivered. A sender that
  // has given up waiting already told its user it was not taken: its
  // message is dropped, not acted on behind its back.
  PeerState serve(Peer& peer, const OnHandOver& on_hand_over) {
    HandOver message;
    const PeerState state = read_available(peer, message);
    if (state != PeerState::complete) return state;
    if (!write_all(peer.conn.fd, &kTaken, 1)) return PeerState::refused;
    deliver(std::move(peer.conn), std::move(message), on_hand_over);
    return state;
  }

  void deliver(Fd peer, HandOver message, const OnHandOver& on_hand_over) {
    auto conn = std::make_shared<Fd>(std::move(peer));
    options_.post([conn, on_hand_over, m = std::move(message)]() mutable {
      on_hand_over(std::move(m.argv), std::move(m.cwd));
      write_all(conn->fd, &kAck, 1);
    });
  }

  Result<InstanceRole> hand_over(const HandOver& mine) {
    auto addr = socket_address(socket_path_);
    if (!addr) return std::unexpected(addr.error());
    const std::string items = encode_hand_over(mine);
    if (items.size() > kHandOverMaxBytes) return InstanceRole::too_long;
    Fd conn(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (conn.fd < 0) return fail(ErrorCode::Io, errno_text("socket"));
    // A primary that accepts nothing (its backlog full) may not hold this
    // start for ever: connect and send give up with the same allowance.
    const timeval allowance{static_cast<time_t>(options_.ack_timeout_ms / 1000),
                            static_cast<suseconds_t>(options_.ack_timeout_ms % 1000 * 1000)};
    ::setsockopt(conn.fd, SOL_SOCKET, SO_SNDTIMEO, &allowance, sizeof(allowance));
    if (::connect(conn.fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
      // The primary may still be starting and not listen yet: run on our own.
      if (errno == ECONNREFUSED || errno == ENOENT) return InstanceRole::unguarded;
      return InstanceRole::not_taken;
    }
    std::array<char, 8> header{};
    put_u32(header.data(), kHandOverTag);
    put_u32(header.data() + 4, static_cast<std::uint32_t>(items.size()));
    if (!write_all(conn.fd, header.data(), header.size()) || !write_all(conn.fd, items.data(), items.size()))
      return InstanceRole::not_taken;
    if (read_byte(conn.fd, options_.ack_timeout_ms) != kTaken) return InstanceRole::not_taken;
    // Then wait until the primary has acted: a console start may own the
    // clipboard that the primary reads, and X11 clipboard contents die with
    // their owner. A primary still setting up acts later; the start is done.
    (void)read_byte(conn.fd, options_.ack_timeout_ms);
    return InstanceRole::handed_over;
  }

  SingleInstanceOptions options_;
  std::filesystem::path socket_path_;
  Fd lock_;
  Fd listen_;
  Fd wake_read_;
  Fd wake_write_;
  std::thread acceptor_;
};

}  // namespace

Result<std::filesystem::path> private_runtime_folder(const std::filesystem::path& base, std::uint32_t uid) {
  const std::filesystem::path folder = base / fmt::format("tarvio-{}", uid);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(ErrorCode::Io, errno_text("mkdir " + folder.string()));
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return fail(ErrorCode::Io, errno_text("stat " + folder.string()));
  // Another user may have made it first in a shared folder such as /tmp, to
  // read the hand-overs or to keep this start from finding the running one.
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) {
    return fail(ErrorCode::Unavailable,
                fmt::format("{} is not a private folder of this user (a {} of uid {}, mode {:o})", folder.string(),
                            S_ISDIR(st.st_mode) ? "folder" : S_ISLNK(st.st_mode) ? "link" : "file", st.st_uid,
                            st.st_mode & 07777));
  }
  return folder;
}

Result<std::filesystem::path> choose_runtime_folder(std::string_view xdg_runtime_dir,
                                                    const std::filesystem::path& shared_base,
                                                    const std::filesystem::path& cache_dir, std::uint32_t uid) {
  if (xdg_runtime_dir.starts_with('/')) return std::filesystem::path(xdg_runtime_dir);
  auto shared = private_runtime_folder(shared_base, uid);
  if (shared || !cache_dir.is_absolute()) return shared;
  std::error_code ignored;
  if (!std::filesystem::exists(cache_dir, ignored)) {
    std::filesystem::create_directories(cache_dir, ignored);
    ::chmod(cache_dir.c_str(), 0700);
  }
  auto own = private_runtime_folder(cache_dir, uid);
  if (!own) return fail(own.error().code, fmt::format("{}; {}", shared.error().message, own.error().message));
  return own;
}

Result<std::filesystem::path> runtime_folder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  return choose_runtime_folder(xdg == nullptr ? "" : xdg, "/tmp", user_dirs::cache_dir(), ::getuid());
}

std::unique_ptr<SingleInstance> create_single_instance(SingleInstanceOptions options) {
  return std::make_unique<UnixSingleInstance>(std::move(options));
}

}  // namespace platform
