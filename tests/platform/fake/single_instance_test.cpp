// SPDX-License-Identifier: MIT
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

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

TEST(HandOverPayload, EncodesTheTextWithItsNul) {
  EXPECT_EQ(platform::encode_hand_over({"/home/u", {"/usr/bin/tarvio", "pin", "a b.png"}}),
            std::string("/home/u|/usr/bin/tarvio|pin|a b.png\0", 36));
  EXPECT_EQ(platform::encode_hand_over({"", {}}), std::string("\0", 1));
}

TEST(HandOverPayload, DecodeSplitsAtEveryBarAndStopsAtNul) {
  const HandOver in{"/w", {"/app", "a|b", ""}};
  const HandOver out = platform::decode_hand_over(platform::encode_hand_over(in));
  EXPECT_EQ(out.cwd, "/w");
  EXPECT_EQ(out.argv, (std::vector<std::string>{"/app", "a", "b", ""}));
  EXPECT_EQ(platform::decode_hand_over(std::string("x|y\0|z", 6)).argv, std::vector<std::string>{"y"});
  EXPECT_EQ(platform::decode_hand_over("").cwd, "");
  EXPECT_TRUE(platform::decode_hand_over("").argv.empty());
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
  const HandOver out = platform::decode_hand_over("/h\xFFme|/app|\xC0x");
  EXPECT_EQ(out.cwd, "/h\xEF\xBF\xBDme");
  EXPECT_EQ(out.argv, (std::vector<std::string>{"/app", "\xEF\xBF\xBDx"}));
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
  EXPECT_EQ(got_argv, (std::vector<std::string>{"/app", "x", "y"}));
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
      auto role = later->claim({"/second", {"/app", "--cli", "auth", "login", "caf\xC3\xA9"}}, {});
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
  EXPECT_EQ(received[0].argv, (std::vector<std::string>{"/app", "--cli", "auth", "login", "caf\xC3\xA9"}));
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

// Sends raw bytes to the socket and answers whether an acknowledgement came;
// nothing when it cannot connect.
std::optional<bool> send_raw(const std::filesystem::path& socket_path, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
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

}  // namespace
