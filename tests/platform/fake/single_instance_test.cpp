// SPDX-License-Identifier: MIT
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/single_instance.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/wait.hpp"

namespace {

using platform::HandOver;
using platform::InstanceRole;

// Each item is its length and its bytes, so no character of an argument can
// split it or end it.
TEST(HandOverPayload, EveryArgumentArrivesWhole) {
  EXPECT_EQ(platform::encode_hand_over({"/w", {"a|b"}}), std::string("\x02\0\0\0/w\x03\0\0\0a|b", 13));
  const std::vector<std::string> args = {
      "/usr/bin/tarvio_app",
      "tarvio://auth/callback?code=x|--cli|pin",
      std::string("tarvio://x\0|--cli|pin", 21),
      "tarvio://x\n--cli\npin",
      "tarvio://x\" --cli pin '",
      "tarvio://x%7C--cli%7Cpin",
      "",
      "--cli",
      std::string(40000, 'z'),
  };
  const auto out = platform::decode_hand_over(platform::encode_hand_over({"/home/u|--cli|pin", args}));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->cwd, "/home/u|--cli|pin");
  EXPECT_EQ(out->argv, args);
  const auto empty = platform::decode_hand_over(platform::encode_hand_over({"", {}}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->cwd, "");
  EXPECT_TRUE(empty->argv.empty());
}

TEST(HandOverPayload, DamagedItemsAreRefusedWhole) {
  const std::string good = platform::encode_hand_over({"/w", {"/app", "pin"}});
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"a length cut short", good.substr(0, good.size() - 5)},
      {"an item cut short", good.substr(0, good.size() - 1)},
      {"a length beyond the end", good + std::string("\xff\xff\xff\x7f", 4)},
      {"a stray byte", good + "x"},
  };
  for (const auto& c : cases) EXPECT_FALSE(platform::decode_hand_over(c.bytes).has_value()) << c.what;
}

TEST(HandOverPayload, InvalidUtf8IsReplaced) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"a\xE1\x80Z", "a\xEF\xBF\xBDZ"},             // truncated sequence: one replacement
      {"\xE0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},    // overlong: each byte replaced
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::utf8_lossy(c.in), c.out) << c.in;
  const auto out = platform::decode_hand_over(platform::encode_hand_over({"/h\xFFme", {"/app", "\xC0x"}}));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->cwd, "/h\xEF\xBF\xBDme");
  EXPECT_EQ(out->argv, (std::vector<std::string>{"/app", "\xEF\xBF\xBDx"}));
}

TEST(HandOverPayload, ThisProcessSendsItsFolderOrNothing) {
  test_support::TempDir dir;
  const auto saved = std::filesystem::current_path();
  std::filesystem::create_directories(dir / "ok");
  std::filesystem::create_directories(dir / "bad\xFF");
  std::filesystem::current_path(dir / "ok");
  auto mine = platform::hand_over_of_this_process({"/app", "x\xFF"});
  EXPECT_EQ(mine.cwd, (dir / "ok").string());
  EXPECT_EQ(mine.argv, (std::vector<std::string>{"/app", "x\xFF"}));
  std::filesystem::current_path(dir / "bad\xFF");
  EXPECT_EQ(platform::hand_over_of_this_process({}).cwd, "");
  std::filesystem::current_path(saved);
}

// A main-thread stand-in: posted closures wait here until the test runs them.
class MainQueue {
 public:
  platform::PostToMain post() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(m_);
      q_.push_back(std::move(fn));
      cv_.notify_all();
    };
  }
  bool wait_pending(std::chrono::milliseconds within) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, within, [&] { return !q_.empty(); });
  }
  bool run_one(std::chrono::milliseconds within) {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, within, [&] { return !q_.empty(); })) return false;
    auto fn = std::move(q_.front());
    q_.pop_front();
    lock.unlock();
    fn();
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

TEST(MemorySingleInstance, LaterClaimDeliversThroughThePrimary) {
  MainQueue main;
  std::vector<std::string> got_argv;
  std::string got_cwd;
  auto first = platform::create_memory_single_instance("t1", main.post());
  ASSERT_EQ(first->claim({"/a", {"/app"}}, [&](auto argv, auto cwd) { got_argv = argv, got_cwd = cwd; }),
            InstanceRole::primary);
  auto second = platform::create_memory_single_instance("t1", main.post());
  ASSERT_EQ(second->claim({"/b", {"/app", "x|y"}}, {}), InstanceRole::handed_over);
  ASSERT_TRUE(main.run_one(std::chrono::seconds(1)));
  EXPECT_EQ(got_cwd, "/b");
  EXPECT_EQ(got_argv, (std::vector<std::string>{"/app", "x|y"}));
  first.reset();
  auto third = platform::create_memory_single_instance("t1", main.post());
  EXPECT_EQ(third->claim({"/c", {}}, {}), InstanceRole::primary);
}

class UnixSingleInstance : public ::testing::Test {
 protected:
  std::unique_ptr<platform::SingleInstance> make(std::uint32_t ack_ms = 3000, std::uint32_t peer_ms = 1000,
                                                 std::optional<std::uint32_t> accepted_uid = std::nullopt) {
    return platform::create_single_instance({dir.path(), main.post(), ack_ms, peer_ms, accepted_uid});
  }
  // Runs `body` in a forked child and answers its exit code.
  static int in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  test_support::TempDir dir;
  MainQueue main;
};

// The second process is a real separate start: it claims, hands over and
// leaves with code 0 only after the primary has acted.
TEST_F(UnixSingleInstance, SecondProcessHandsOverAndExitsZero) {
  std::vector<HandOver> received;
  auto primary = make();
  ASSERT_EQ(primary->claim({"/first", {"/app"}}, [&](auto argv, auto cwd) { received.push_back({cwd, argv}); }),
            InstanceRole::primary);
  EXPECT_TRUE(std::filesystem::exists(dir / "com.tarvio.app-sim.lock"));
  EXPECT_TRUE(std::filesystem::is_socket(dir / "com.tarvio.app-siw.sock"));

  std::atomic<bool> child_done = false;
  int code = -1;
  std::thread waiter([&] {
    code = in_child([&] {
      auto later = platform::create_single_instance({dir.path(), [](auto) {}, 5000});
      auto role = later->claim({"/second", {"/app", "--cli", "auth", "login", "caf\xC3\xA9", "a|b\nc"}}, {});
      return role && *role == InstanceRole::handed_over ? 0 : 3;
    });
    child_done = true;
  });
  ASSERT_TRUE(main.run_one(std::chrono::seconds(5)));
  waiter.join();
  EXPECT_TRUE(child_done);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].cwd, "/second");
  EXPECT_EQ(received[0].argv, (std::vector<std::string>{"/app", "--cli", "auth", "login", "caf\xC3\xA9", "a|b\nc"}));
}

TEST_F(UnixSingleInstance, SenderWaitsForTheAcknowledgement) {
  auto primary = make();
  ASSERT_EQ(primary->claim({"/", {"/app"}}, [](auto, auto) {}), InstanceRole::primary);
  std::atomic<bool> returned = false;
  std::thread later_start([&] {
    auto later = make(10000);
    EXPECT_EQ(later->claim({"/", {"/app"}}, {}), InstanceRole::handed_over);
    returned = true;
  });
  // The message has arrived, yet the later start still waits for the main thread.
  ASSERT_TRUE(main.wait_pending(std::chrono::seconds(5)));
  EXPECT_FALSE(returned);
  ASSERT_TRUE(main.run_one(std::chrono::seconds(1)));
  later_start.join();
  EXPECT_TRUE(returned);
}

TEST_F(UnixSingleInstance, LockTakenWithoutListenerStartsUnguarded) {
  const auto lock_path = dir / "com.tarvio.app-sim.lock";
  const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(make()->claim({"/", {"/app"}}, {}), InstanceRole::unguarded);
  ::close(held);
}

// The updater's restart: the old process lives on while the new one starts,
// and the new one must become the primary, not hand its arguments over.
TEST_F(UnixSingleInstance, ReleasedPrimaryLetsTheNextStartBecomePrimary) {
  auto primary = make();
  ASSERT_EQ(primary->claim({"/", {"/app"}}, [](auto, auto) {}), InstanceRole::primary);
  primary->release();
  EXPECT_FALSE(std::filesystem::exists(dir / "com.tarvio.app-siw.sock"));
  const int code = in_child([&] {
    auto next = platform::create_single_instance({dir.path(), [](auto) {}, 1000});
    auto role = next->claim({"/", {"/app"}}, [](auto, auto) {});
    return role && *role == InstanceRole::primary ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
  primary->release();  // a second release does nothing
}

TEST_F(UnixSingleInstance, StaleSocketIsReplacedByTheNewPrimary) {
  test_support::write_file(dir / "com.tarvio.app-siw.sock", "left over");
  auto primary = make();
  EXPECT_EQ(primary->claim({"/", {"/app"}}, [](auto, auto) {}), InstanceRole::primary);
  EXPECT_TRUE(std::filesystem::is_socket(dir / "com.tarvio.app-siw.sock"));
  primary.reset();
  EXPECT_FALSE(std::filesystem::exists(dir / "com.tarvio.app-siw.sock"));
}

// Connects and sends `bytes`; the connection stays open. -1 when it cannot
// connect.
int connect_and_send(const std::filesystem::path& socket_path, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return fd;
}

// Sends raw bytes to the socket and answers whether an acknowledgement came;
// nothing when it cannot connect.
std::optional<bool> send_raw(const std::filesystem::path& socket_path, const std::string& bytes) {
  const int fd = connect_and_send(socket_path, bytes);
  if (fd < 0) return std::nullopt;
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  char ack = 0;
  const bool acked = ::recv(fd, &ack, 1, 0) == 1;
  ::close(fd);
  return acked;
}

std::string framed(std::uint32_t tag, const std::string& body, std::uint32_t size) {
  std::string out(8, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(tag >> (8 * i));
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>(size >> (8 * i));
  return out + body;
}

// Only starts of the accepted user are heard (SO_PEERCRED). Here the primary
// accepts another uid than this process's, so this process is the stranger:
// the check runs the same as a normal user and as root.
TEST_F(UnixSingleInstance, RefusesPeersOfAnotherUser) {
  int calls = 0;
  auto primary = make(3000, 1000, ::getuid() + 1);
  ASSERT_EQ(primary->claim({"/", {"/app"}}, [&](auto, auto) { ++calls; }), InstanceRole::primary);
  const std::string body = platform::encode_hand_over({"/", {"/app", "pin"}});
  EXPECT_EQ(send_raw(dir / "com.tarvio.app-siw.sock", framed(platform::kHandOverTag, body, body.size())), false)
      << "a peer of another uid must get no acknowledgement";
  EXPECT_FALSE(main.run_one(std::chrono::milliseconds(200)));
  EXPECT_EQ(calls, 0);
}

TEST_F(UnixSingleInstance, RefusesWrongTagsAndOversizedMessages) {
  int calls = 0;
  auto primary = make();
  ASSERT_EQ(primary->claim({"/", {"/app"}}, [&](auto, auto) { ++calls; }), InstanceRole::primary);
  const auto sock = dir / "com.tarvio.app-siw.sock";
  const std::string body = platform::encode_hand_over({"/", {"/app", "pin"}});
  std::thread t1([&] { EXPECT_EQ(send_raw(sock, framed(1543, body, body.size())), false); });
  t1.join();
  const std::string big(platform::kHandOverMaxBytes + 1, 'a');
  std::thread t2([&] { EXPECT_EQ(send_raw(sock, framed(platform::kHandOverTag, big, big.size())), false); });
  t2.join();
  // The old form ("cwd|arg…" and a NUL) is not items.
  const std::string text("/|/app|pin", 11);
  std::thread t3([&] { EXPECT_EQ(send_raw(sock, framed(platform::kHandOverTag, text, text.size())), false); });
  t3.join();
  EXPECT_FALSE(main.run_one(std::chrono::milliseconds(200)));
  EXPECT_EQ(calls, 0);

  // Still serving after the refusals.
  std::thread good([&] { EXPECT_EQ(send_raw(sock, framed(platform::kHandOverTag, body, body.size())), true); });
  ASSERT_TRUE(main.run_one(std::chrono::seconds(5)));
  good.join();
  EXPECT_EQ(calls, 1);
}

// A peer that sends a byte now and then may not hold the socket: a later
// start meanwhile is served at once, and the slow peer is dropped when its
// deadline passes, however it trickles.
TEST_F(UnixSingleInstance, ASlowPeerHoldsUpNobodyAndIsDroppedAtItsDeadline) {
  std::vector<std::vector<std::string>> received;
  auto primary = make(3000, 1000);
  ASSERT_EQ(primary->claim({"/", {"/app"}}, [&](auto argv, auto) { received.push_back(argv); }),
            InstanceRole::primary);
  const std::string slow_body =
      platform::encode_hand_over({"/", {"/app", "a slow start with a long argument, sent one byte at a time"}});
  const std::string slow_message = framed(platform::kHandOverTag, slow_body, slow_body.size());

  std::atomic<std::size_t> trickled = 0;
  std::atomic<bool> cut = false;
  std::thread slow([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir / "com.tarvio.app-siw.sock").c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    for (char byte : slow_message) {
      if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) {
        cut = true;
        break;
      }
      ++trickled;
      // The peer's pace, not a wait for the primary.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
  });
  ASSERT_TRUE(test_support::wait_until([&] { return trickled >= 2; }));

  std::thread later_start([&] {
    auto later = make(10000);
    EXPECT_EQ(later->claim({"/", {"/app", "good"}}, {}), InstanceRole::handed_over);
  });
  ASSERT_TRUE(main.run_one(std::chrono::seconds(5))) << "the later start waited behind the slow peer";
  later_start.join();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], (std::vector<std::string>{"/app", "good"}));
  EXPECT_LT(trickled.load(), slow_message.size()) << "the slow peer was still being read";

  slow.join();
  EXPECT_TRUE(cut) << "the slow peer was never dropped";
  EXPECT_FALSE(main.run_one(std::chrono::milliseconds(200)));
  EXPECT_EQ(received.size(), 1u);
}

// Connections that send a header and then nothing, more of them than the
// primary keeps waiting: a real later start that follows is still taken and
// acted on at once, long before any stalled one's deadline.
TEST_F(UnixSingleInstance, StalledConnectionsDoNotLoseARealStart) {
  std::vector<std::vector<std::string>> received;
  auto primary = make(3000, 5000);
  ASSERT_EQ(primary->claim({"/", {"/app"}}, [&](auto argv, auto) { received.push_back(argv); }),
            InstanceRole::primary);
  const std::string header = framed(platform::kHandOverTag, "", 100);
  std::vector<int> stalled;
  for (int i = 0; i < 100; ++i) stalled.push_back(connect_and_send(dir / "com.tarvio.app-siw.sock", header));
  ASSERT_EQ(std::count(stalled.begin(), stalled.end(), -1), 0);

  std::optional<InstanceRole> role;
  std::thread later_start([&] {
    auto later = make(3000);
    auto claimed = later->claim({"/", {"/app", "--cli", "pin"}}, {});
    if (claimed) role = *claimed;
  });
  // Before the stalled ones' deadline (5 s) frees anything.
  ASSERT_TRUE(main.run_one(std::chrono::seconds(4))) << "the real start was lost behind the stalled ones";
  later_start.join();
  EXPECT_EQ(role, InstanceRole::handed_over);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], (std::vector<std::string>{"/app", "--cli", "pin"}));
  for (int fd : stalled) ::close(fd);
}

// A later start that is not confirmed says so, so the process can end with an
// error instead of 0: a primary that never answers, and arguments too long to
// hand over.
TEST_F(UnixSingleInstance, AStartThatIsNotTakenSaysSo) {
  // A primary whose acceptor hangs: it holds the lock and listens, and never
  // reads.
  const auto lock_path = dir / "com.tarvio.app-sim.lock";
  const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const int mute = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir / "com.tarvio.app-siw.sock").c_str());
  ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(mute, 4), 0);
  EXPECT_EQ(make(500)->claim({"/", {"/app", "pin"}}, {}), InstanceRole::not_taken);
  ::close(mute);
  ::close(held);
  std::filesystem::remove(dir / "com.tarvio.app-siw.sock");

  int calls = 0;
  auto primary = make();
  ASSERT_EQ(primary->claim({"/", {"/app"}}, [&](auto, auto) { ++calls; }), InstanceRole::primary);
  const std::string huge(platform::kHandOverMaxBytes, 'x');
  EXPECT_EQ(make()->claim({"/", {"/app", huge}}, {}), InstanceRole::too_long);
  EXPECT_FALSE(main.run_one(std::chrono::milliseconds(200)));
  EXPECT_EQ(calls, 0);
}

// The fallback lock folder lives in a shared folder: one that another user
// made first (or left open, or replaced by a link) is refused with its owner
// and mode named, never used.
TEST(RuntimeFolder, APrivateFolderOfThisUserOnly) {
  test_support::TempDir base;
  const std::uint32_t me = ::getuid();
  auto made = platform::private_runtime_folder(base.path(), me);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  EXPECT_EQ(*made, base / ("tarvio-" + std::to_string(me)));
  struct stat st{};
  ASSERT_EQ(::stat(made->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(platform::private_runtime_folder(base.path(), me).has_value()) << "found again";

  struct Case {
    const char* what;
    std::uint32_t uid;
    std::function<void(const std::filesystem::path&)> make;
    std::string named;
  } cases[] = {
      // Made by this process, so to the uid asked for it belongs to someone else.
      {"another user's folder", me + 1, [](const auto& f) {
         std::filesystem::create_directory(f);
         ::chmod(f.c_str(), 0700);
       },
       fmt::format("a folder of uid {}, mode 700", me)},
      {"open to others", me, [](const auto& f) {
         std::filesystem::create_directory(f);
         ::chmod(f.c_str(), 0755);
       }, fmt::format("a folder of uid {}, mode 755", me)},
      {"a link to a private folder", me, [&](const auto& f) { std::filesystem::create_directory_symlink(*made, f); },
       "a link"},
      {"a file", me, [](const auto& f) { test_support::write_file(f, ""); }, "a file"},
  };
  for (const auto& c : cases) {
    test_support::TempDir other;
    const auto folder = other / ("tarvio-" + std::to_string(c.uid));
    c.make(folder);
    auto refused = platform::private_runtime_folder(other.path(), c.uid);
    ASSERT_FALSE(refused.has_value()) << c.what;
    EXPECT_EQ(refused.error().code, platform::ErrorCode::Unavailable) << c.what;
    EXPECT_NE(refused.error().message.find("is not a private folder of this user"), std::string::npos) << c.what;
    EXPECT_NE(refused.error().message.find(c.named), std::string::npos) << c.what << ": " << refused.error().message;
  }
}

TEST(RuntimeFolder, PrefersXdgRuntimeDirElseAPrivateTmpFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_RUNTIME_DIR", "/run/user/77", 1);
  EXPECT_EQ(platform::runtime_folder().value(), "/run/user/77");
  ::unsetenv("XDG_RUNTIME_DIR");
  auto folder = platform::runtime_folder();
  ASSERT_TRUE(folder.has_value()) << folder.error().message;
  struct stat st{};
  ASSERT_EQ(::stat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (saved) ::setenv("XDG_RUNTIME_DIR", saved, 1);
}

// Another account that made tarvio-<uid> in the shared folder first (or a
// folder left open to others) cannot split the single instance: every start
// of this user then meets in a private folder under the user's own cache.
TEST(RuntimeFolder, ASquattedSharedFolderGivesWayToThePrivateCacheFolder) {
  const std::uint32_t me = ::getuid();
  const auto name = "tarvio-" + std::to_string(me);
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> squat;
  };
  std::vector<Case> cases = {{"open to others", [](const auto& f) {
                                std::filesystem::create_directory(f);
                                ::chmod(f.c_str(), 0777);
                              }}};
  // Only root can give a folder away, as another account's folder is made.
  if (::geteuid() == 0) {
    cases.push_back({"another account's", [](const auto& f) {
                       std::filesystem::create_directory(f);
                       ::chmod(f.c_str(), 0700);
                       ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
                     }});
  }
  for (const auto& c : cases) {
    test_support::TempDir shared, home;
    c.squat(shared / name);
    const auto cache = home / ".cache";
    auto first = platform::choose_runtime_folder("", shared.path(), cache, me);
    ASSERT_TRUE(first.has_value()) << c.what << ": " << first.error().message;
    EXPECT_EQ(*first, cache / name) << c.what;
    struct stat st{};
    ASSERT_EQ(::lstat(first->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
    EXPECT_EQ(st.st_uid, me) << c.what;
    EXPECT_EQ(platform::choose_runtime_folder("", shared.path(), cache, me).value(), *first) << c.what << ": found again";
  }
  // A shared folder of this user's is used as before; XDG_RUNTIME_DIR first.
  test_support::TempDir shared, home;
  EXPECT_EQ(platform::choose_runtime_folder("", shared.path(), home / ".cache", me).value(), shared / name);
  EXPECT_EQ(platform::choose_runtime_folder("/run/user/9", shared.path(), home / ".cache", me).value(), "/run/user/9");
  // Without a cache folder to fall back on, the shared folder's refusal stands.
  ::chmod((shared / name).c_str(), 0755);
  auto refused = platform::choose_runtime_folder("", shared.path(), "", me);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message.find("is not a private folder of this user"), std::string::npos);
}

}  // namespace
