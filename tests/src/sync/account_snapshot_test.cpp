// SPDX-License-Identifier: MIT
#include "sync/account_snapshot.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "command_call.hpp"
#include "platform/fake/data_protection_fake.hpp"
#include "platform/fake/fake_app.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace account = tarvio::sync::account;
using nlohmann::json;
using test_support::read_file;
using test_support::write_file;

// Returns just the nine permission bits, so the results compare with octal values such as 0600. If
// stat fails, the zeroed struct gives 0, which matches none of the modes expected below.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Runs the snapshot commands against a temporary folder: both variables that lead to the default
// path are pointed into it, and the override is removed so that the caller's environment cannot
// redirect a test.
class AccountSnapshot : public ::testing::Test {
 protected:
  AccountSnapshot() {
    env.unset("TARVIO_APP_ACCOUNT_SNAPSHOT");
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    env.set("HOME", (dir / "home").string());
  }
  // The switch belongs to the fake platform, not to this fixture. It is put back here so that a
  // test that stops early with the service off does not affect the next one.
  ~AccountSnapshot() override { platform::fake::set_secret_service_available(true); }

  using Reply = platform::Reply;
  Reply call(std::string name, json args = json::object()) {
    return tarvio::test::call_command(app, loop, std::move(name), std::move(args));
  }
  fs::path default_file() const { return dir / "config/tarvio_app/account-snapshot.json"; }

  test_support::TempDir dir;
  test_support::EnvGuard env;
  platform::fake::FakeMainLoop loop;
  platform::fake::FakeApp app;
  std::unique_ptr<platform::UserDataProtection> protection = platform::create_user_data_protection();
};

// The order is the override, then XDG_CONFIG_HOME, then HOME with ".config" added, then no path.
// The override counts only when it is non-empty and valid Unicode, and its leading space is kept.
TEST_F(AccountSnapshot, PathFromTheOverrideElseTheRoamingFolder) {
  EXPECT_EQ(account::snapshot_path(), default_file());
  env.set("TARVIO_APP_ACCOUNT_SNAPSHOT", "");
  EXPECT_EQ(account::snapshot_path(), default_file()) << "an empty override counts as unset";
  env.set("TARVIO_APP_ACCOUNT_SNAPSHOT", " rel/snap.json");
  EXPECT_EQ(account::snapshot_path(), fs::path(" rel/snap.json")) << "used as it is";
  // The byte 0xff cannot occur in UTF-8, so this value falls back to the default path instead of
  // naming a file.
  env.set("TARVIO_APP_ACCOUNT_SNAPSHOT", "bad\xff.json");
  EXPECT_EQ(account::snapshot_path(), default_file()) << "not Unicode counts as unset";
  env.unset("TARVIO_APP_ACCOUNT_SNAPSHOT");
  env.unset("XDG_CONFIG_HOME");
  EXPECT_EQ(account::snapshot_path(), dir / "home/.config/tarvio_app/account-snapshot.json");
  env.unset("HOME");
  EXPECT_EQ(account::snapshot_path(), std::nullopt);
}

TEST_F(AccountSnapshot, CommandsRoundTripByteForByteProtectedAndPrivate) {
  EXPECT_EQ(call("read_snapshot").value, nullptr) << "no file yet";
  // The escaped inner JSON and the non-ASCII key would show any reparsing or re-encoding on the
  // way through, since the text must come back unchanged.
  const std::string data = "{\"account.session\":\"{\\\"access_token\\\":\\\"tok-SECRET\\\"}\",\"é\":\"x\"}";
  ASSERT_TRUE(call("write_snapshot", {{"data", data}}).ok);
  auto reply = call("read_snapshot");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value, data);

  const std::string stored = read_file(default_file());
  EXPECT_EQ(stored.find("tok-SECRET"), std::string::npos) << "never stored in clear";
  EXPECT_TRUE(stored.starts_with("TVSD"));
  EXPECT_EQ(mode_of(default_file()), 0600u);
  EXPECT_EQ(mode_of(default_file().parent_path()), 0700u);
  // The temporary file has the target's name plus ".tmp" and must not outlast a successful write.
  EXPECT_FALSE(fs::exists(default_file().string() + ".tmp"));

  // An empty snapshot is a stored value. Null is kept for the case where there is no file, so the
  // two must stay distinct.
  ASSERT_TRUE(call("write_snapshot", {{"data", ""}}).ok);
  EXPECT_EQ(call("read_snapshot").value, "") << "the empty text, not null";
  EXPECT_FALSE(call("write_snapshot", json::object()).ok);
  EXPECT_FALSE(call("write_snapshot", {{"data", 1}}).ok);
}

TEST_F(AccountSnapshot, FoldersAreCreatedPrivateAndAStaleTemporaryIsReplaced) {
  const fs::path target = dir / "override/a/b/snap.json";
  env.set("TARVIO_APP_ACCOUNT_SNAPSHOT", target.string());
  // The parent folders exist already here, so this half checks only the file's mode and the
  // leftover temporary.
  fs::create_directories(target.parent_path());
  write_file(dir / "override/a/b/snap.json.tmp", "stale");
  // The leftover is readable by group and others (0644). Had the write kept that file's mode, the
  // snapshot would end up with it and fail the 0600 check.
  fs::permissions(dir / "override/a/b/snap.json.tmp", fs::perms::owner_read | fs::perms::owner_write |
                                                           fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(call("write_snapshot", {{"data", "v1"}}).ok);
  EXPECT_EQ(call("read_snapshot").value, "v1");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_FALSE(fs::exists(dir / "override/a/b/snap.json.tmp"));

  const fs::path fresh = dir / "fresh/x/snap.json";
  env.set("TARVIO_APP_ACCOUNT_SNAPSHOT", fresh.string());
  ASSERT_TRUE(call("write_snapshot", {{"data", "v2"}}).ok);
  // Both missing levels must be private, not only the innermost folder.
  EXPECT_EQ(mode_of(dir / "fresh"), 0700u);
  EXPECT_EQ(mode_of(dir / "fresh/x"), 0700u);
}

// Content without the "TVSD" prefix is returned as plain text if it is valid UTF-8. Reading works
// on the old form, and the next write stores the protected one.
TEST_F(AccountSnapshot, PlainSnapshotsAreReadAndRewrittenProtected) {
  fs::create_directories(default_file().parent_path());
  write_file(default_file(), "{\"account.session\":\"plain\"}");
  EXPECT_EQ(call("read_snapshot").value, "{\"account.session\":\"plain\"}");
  ASSERT_TRUE(call("write_snapshot", {{"data", "{\"account.session\":\"plain\"}"}}).ok);
  EXPECT_TRUE(read_file(default_file()).starts_with("TVSD"));
}

TEST_F(AccountSnapshot, UnreadableContentIsAnError) {
  ASSERT_TRUE(call("write_snapshot", {{"data", "mine"}}).ok);
  platform::fake::forget_data_protection_key();  // as if another user had written it
  auto reply = call("read_snapshot");
  EXPECT_FALSE(reply.ok);
  EXPECT_FALSE(reply.error.empty());

  // The length of 11 covers two invalid bytes and the nine characters after them. The content has
  // no "TVSD" prefix and is not UTF-8, so neither way of reading it succeeds.
  write_file(default_file(), std::string("\xff\xfe not text", 11));
  reply = call("read_snapshot");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "snapshot is neither protected data of this user nor UTF-8 text");
}

// A write that cannot protect its data must fail before it touches the existing file. There is no
// fallback to plain text.
TEST_F(AccountSnapshot, WithoutASecretServiceNothingIsWritten) {
  ASSERT_TRUE(call("write_snapshot", {{"data", "old"}}).ok);
  platform::fake::set_secret_service_available(false);
  auto reply = call("write_snapshot", {{"data", "new-SECRET"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.error.starts_with("keyring_unavailable: Couldn't access platform secure storage: ")) << reply.error;
  // The file is read directly while the service is off. The command is used again only once the
  // service is back, to show that the old content still opens.
  EXPECT_EQ(read_file(default_file()).find("new-SECRET"), std::string::npos);
  platform::fake::set_secret_service_available(true);
  EXPECT_EQ(call("read_snapshot").value, "old") << "the earlier snapshot is untouched";
}

// The keyring's refusals name themselves in the answer (the page says what
// happened from that), and nothing is written.
TEST_F(AccountSnapshot, AKeyringRefusalNamesItselfAndWritesNothing) {
  // Starts without a key, whatever earlier tests left in the fake, so that the write depends on
  // the keyring's answer.
  platform::fake::forget_data_protection_key();
  const std::pair<platform::ErrorCode, const char*> cases[] = {
      {platform::ErrorCode::Cancelled, "keyring_cancelled: "}, {platform::ErrorCode::Locked, "keyring_locked: "}};
  for (const auto& [code, prefix] : cases) {
    platform::fake::set_keyring_refusal(platform::Error{code, "Platform secure storage failure: refused"});
    auto reply = call("write_snapshot", {{"data", "SECRET"}});
    EXPECT_EQ(reply.error, std::string(prefix) + "Platform secure storage failure: refused");
    EXPECT_FALSE(std::filesystem::exists(default_file()));
  }
  // The fixture's destructor sets only the service's availability, so the refusal is withdrawn
  // here. The write that follows shows that a refusal has no lasting effect.
  platform::fake::set_keyring_refusal(std::nullopt);
  EXPECT_TRUE(call("write_snapshot", {{"data", "SECRET"}}).ok);
}

TEST_F(AccountSnapshot, NoPathOrNoParentFolder) {
  env.unset("XDG_CONFIG_HOME");
  env.unset("HOME");
  // With no path at all, reading answers null just as for a missing file, while writing has to
  // report the error.
  EXPECT_EQ(call("read_snapshot").value, nullptr);
  EXPECT_EQ(call("write_snapshot", {{"data", "x"}}).error, "无法解析快照目录(APPDATA/HOME 均缺失)且环境变量未覆盖");
  // std::filesystem gives "/" as the parent of "/", so a test for an empty parent path alone would
  // not catch this case.
  env.set("TARVIO_APP_ACCOUNT_SNAPSHOT", "/");
  EXPECT_EQ(call("write_snapshot", {{"data", "x"}}).error, "快照路径缺少目录");
}

TEST(SealedData, OnlyTheSameKeyOpensUntamperedData) {
  auto key = platform::sealed_data::random_key();
  auto other = platform::sealed_data::random_key();
  // Both results are dereferenced below, so the test has to stop here if either is missing.
  ASSERT_TRUE(key && other);
  auto sealed = platform::sealed_data::seal(*key, "token");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(*platform::sealed_data::open(*key, *sealed), "token");
  EXPECT_FALSE(platform::sealed_data::open(*other, *sealed));
  auto tampered = *sealed;
  // Flipping a single bit in the middle is enough: opening must then fail rather than return
  // altered text.
  tampered[tampered.size() / 2] ^= 1;
  EXPECT_FALSE(platform::sealed_data::open(*key, tampered));
  EXPECT_NE(*platform::sealed_data::seal(*key, "token"), *sealed) << "a fresh nonce every time";
}

}  // namespace
