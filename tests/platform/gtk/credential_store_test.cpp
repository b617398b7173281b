// SPDX-License-Identifier: MIT
// The Secret Service credential store against a real gnome-keyring. Each test
// process runs its own D-Bus session bus (no service activation) and its own
// keyring daemon, unlocked with an empty password, in a private folder, so
// parallel cases and other programs' keyrings never meet.
// The user data protection keeps its key in the same keyring.
#include "platform/credential_store.hpp"
#include "platform/data_protection.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "test_support/temp_dir.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes_of(const std::vector<std::uint8_t>& bytes) { return bytes; }

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdin_fd,
            const fs::path& log) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* binary : {"/usr/bin/dbus-daemon", "/usr/bin/gnome-keyring-daemon"}) {
      if (!fs::exists(binary)) {
        FAIL() << binary << " is missing: install the Debian packages dbus and gnome-keyring";
      }
    }
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    std::string address = fmt::format("unix:path={}", (dir / "bus").string());
    test_support::write_file(dir / "bus.conf", fmt::format(R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>{}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)",
                                                           address));
    std::vector<std::string> env = {
        "HOME=" + dir.path().string(),
        "XDG_DATA_HOME=" + (dir / "data").string(),
        "XDG_CONFIG_HOME=" + (dir / "config").string(),
        "XDG_RUNTIME_DIR=" + (dir / "run").string(),
        "DBUS_SESSION_BUS_ADDRESS=" + address,
        "PATH=/usr/bin:/bin",
    };
    bus = spawn({"/usr/bin/dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork", "--nopidfile"},
                env, -1, dir / "bus.log");
    ASSERT_GT(bus, 0);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!fs::exists(dir / "bus") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(fs::exists(dir / "bus")) << test_support::read_file(dir / "bus.log");
    // libsecret connects to the session bus on first use, after this.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    int password_pipe[2];
    ASSERT_EQ(::pipe2(password_pipe, O_CLOEXEC), 0);
    keyring = spawn({"/usr/bin/gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"}, env,
                    password_pipe[0], dir / "keyring.log");
    ::close(password_pipe[0]);
    // The daemon reads one line: a bare newline is the empty password (EOF
    // alone leaves the login keyring uncreated).
    if (create_login_keyring()) {
      EXPECT_EQ(::write(password_pipe[1], "\n", 1), 1);
    }
    ::close(password_pipe[1]);
    ASSERT_GT(keyring, 0);

    store = platform::create_system_credential_store("tarvio.test");
    deadline = std::chrono::steady_clock::now() + 10s;
    while (!store->get_password("probe") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    auto probe = store->get_password("probe");
    ASSERT_TRUE(probe) << probe.error().message << "\n" << test_support::read_file(dir / "keyring.log");
  }

  void TearDown() override {
    stop(keyring);
    stop(bus);
  }

  virtual bool create_login_keyring() const { return true; }

  // Locks the default keyring, as the desktop does after a while or on the
  // screen lock. Nothing on this bus can show the unlock prompt, so it stays
  // locked: as when the user dismisses the prompt.
  void lock_default_keyring() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr) << (error ? error->message : "");
    SecretCollection* login = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                               SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(login, nullptr) << (error ? error->message : "no default keyring");
    GList* objects = g_list_append(nullptr, login);
    secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    EXPECT_EQ(error, nullptr) << error->message;
    EXPECT_TRUE(secret_collection_get_locked(login));
    g_object_unref(login);
    g_object_unref(service);
  }

  std::optional<std::string> password_of(platform::CredentialStore& target, const std::string& user) {
    auto found = target.get_password(user);
    EXPECT_TRUE(found) << found.error().message;
    return found ? *found : std::nullopt;
  }

  test_support::TempDir dir;
  pid_t bus = -1;
  pid_t keyring = -1;
  std::shared_ptr<platform::SystemCredentialStore> store;
};

TEST_F(KeyringTest, StoreReadReplaceAndDeleteAPassword) {
  EXPECT_EQ(password_of(*store, "sync-user"), std::nullopt);
  auto stored = store->set_password("sync-user", "first pässword");
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(password_of(*store, "sync-user"), "first pässword");

  // A second store of the same service sees the same entry; another
  // service and a differently spaced name do not.
  auto same = platform::create_system_credential_store("tarvio.test");
  ASSERT_TRUE(same->set_password("sync-user", "replaced"));
  EXPECT_EQ(password_of(*store, "sync-user"), "replaced");
  EXPECT_EQ(password_of(*platform::create_system_credential_store("other.service"), "sync-user"), std::nullopt);
  EXPECT_EQ(password_of(*store, " sync-user"), std::nullopt);

  ASSERT_TRUE(store->set_password("empty", ""));
  EXPECT_EQ(password_of(*store, "empty"), "");

  ASSERT_TRUE(store->delete_password("sync-user"));
  EXPECT_EQ(password_of(*store, "sync-user"), std::nullopt);
  EXPECT_TRUE(store->delete_password("sync-user")) << "deleting a missing entry succeeds";
}

// A password stored under a mistyped account name goes when the right one is
// stored: every other account of the service, and nothing of another service
// or of another schema (the data protection key).
TEST_F(KeyringTest, OtherAccountsOfTheServiceAreRemovedAndNothingElse) {
  auto protection = platform::create_user_data_protection();
  auto sealed = protection->protect("kept");
  ASSERT_TRUE(sealed) << sealed.error().message;
  auto other_service = platform::create_system_credential_store("other.service");
  for (const char* user : {"sync-usr", " sync-user", "sync-user"}) ASSERT_TRUE(store->set_password(user, "pw"));
  ASSERT_TRUE(other_service->set_password("sync-usr", "theirs"));

  auto removed = store->delete_other_users("sync-user");
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(password_of(*store, "sync-user"), "pw");
  EXPECT_EQ(password_of(*store, "sync-usr"), std::nullopt);
  EXPECT_EQ(password_of(*store, " sync-user"), std::nullopt);
  EXPECT_EQ(password_of(*other_service, "sync-usr"), "theirs");
  EXPECT_EQ(protection->unprotect(bytes_of(*sealed)).value_or("gone"), "kept");
}

// A locked keyring that stays locked is said as such, never as "no
// password": reading, storing and the user data protection alike.
TEST_F(KeyringTest, ALockedKeyringIsLockedNotEmpty) {
  ASSERT_TRUE(store->set_password("sync-user", "pw"));
  auto protection = platform::create_user_data_protection();
  ASSERT_TRUE(protection->protect("sealed before"));
  lock_default_keyring();
  auto read = store->get_password("sync-user");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, platform::ErrorCode::Locked) << read.error().message;
  auto stored = store->set_password("sync-user", "pw2");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().code, platform::ErrorCode::Locked) << stored.error().message;
  auto sealed = platform::create_user_data_protection()->protect("x");
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().code, platform::ErrorCode::Locked) << sealed.error().message;
  EXPECT_EQ(password_of(*store, "nobody"), std::nullopt) << "an entry that is not there is still none";
}

TEST_F(KeyringTest, UnreachableStoreSaysSo) {
  stop(keyring);
  auto failed = store->get_password("sync-user");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("Couldn't access platform secure storage: "))
      << failed.error().message;
  EXPECT_EQ(failed.error().code, platform::ErrorCode::Unavailable);
}

// No keyring yet: the first store asks for a new keyring, and nothing on this
// bus can show that prompt; as when the user cancels it, nothing is stored
// and the refusal says the prompt was not answered (the raw "Object does not
// exist at path …/collection/login" behind it).
class UncreatedKeyringTest : public KeyringTest {
 protected:
  bool create_login_keyring() const override { return false; }
};

TEST_F(UncreatedKeyringTest, AStoreWhoseNewKeyringPromptGoesUnansweredIsCancelled) {
  auto stored = store->set_password("sync-user", "pw");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().code, platform::ErrorCode::Cancelled) << stored.error().message;
  EXPECT_EQ(password_of(*store, "sync-user"), std::nullopt);
  auto sealed = platform::create_user_data_protection()->protect("x");
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().code, platform::ErrorCode::Cancelled) << sealed.error().message;
}

}  // namespace

namespace {

TEST_F(KeyringTest, UserDataIsSealedUnderAKeyKeptInTheKeyring) {
  auto protection = platform::create_user_data_protection();
  auto sealed = protection->protect("{\"refreshToken\":\"tok-1\"}");
  ASSERT_TRUE(sealed) << sealed.error().message;
  const std::string as_text(sealed->begin(), sealed->end());
  EXPECT_EQ(as_text.find("tok-1"), std::string::npos);
  EXPECT_TRUE(platform::sealed_data::looks_sealed(*sealed));

  // Another instance (a later start) finds the same key in the keyring.
  auto later = platform::create_user_data_protection();
  auto opened = later->unprotect(bytes_of(*sealed));
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(*opened, "{\"refreshToken\":\"tok-1\"}");
  auto second = later->protect("other");
  ASSERT_TRUE(second);
  EXPECT_EQ(protection->unprotect(bytes_of(*second)).value_or(""), "other");

  // A flipped byte is refused, not opened as something else.
  auto damaged = *sealed;
  damaged.back() ^= 0x01;
  EXPECT_FALSE(protection->unprotect(bytes_of(damaged)));

  // Without the Secret Service nothing is sealed or opened.
  stop(keyring);
  auto refused = protection->protect("x");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Couldn't access platform secure storage: ")) << refused.error().message;
  EXPECT_FALSE(later->unprotect(bytes_of(*sealed)));
}

}  // namespace
