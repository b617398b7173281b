// SPDX-License-Identifier: MIT
#include "velmora/sync_credentials.hpp"

#include <gtest/gtest.h>

#include "test_support/env_guard.hpp"

namespace {

namespace se = velmora::sync_engine;
using test_support::EnvGuard;

// Folds the store's two-level result into one optional: a store error fails the calling test here
// and then reads as no password, so callers compare against a value or nullopt. The error is
// evaluated only when the check fails, because gtest streams the message in that case alone.
std::optional<std::string> password_of(platform::CredentialStore& store, const std::string& user) {
  auto found = store.get_password(user);
  EXPECT_TRUE(found.has_value()) << found.error().message;
  return found ? *found : std::nullopt;
}

// E2E must equal "1" exactly. With SYNC_USERNAME unset the seeded password is filed under "e2e".
TEST(SyncCredentialsTest, E2eOneSelectsASeededMemoryStore) {
  EnvGuard env;
  env.set("E2E", "1");
  env.set("SYNC_MEMORY_PASSWORD", "seeded");
  env.unset("SYNC_USERNAME");
  auto store = se::credential_store_from_env();
  EXPECT_NE(dynamic_cast<se::MemoryCredentialStore*>(store.get()), nullptr);
  EXPECT_EQ(password_of(*store, "e2e"), "seeded");
  EXPECT_EQ(password_of(*store, "other"), std::nullopt);

  // The leading space stays part of the user name, and a set but empty password is stored as an
  // empty string, which differs from having no entry.
  env.set("SYNC_USERNAME", " bob");
  env.set("SYNC_MEMORY_PASSWORD", "");
  store = se::credential_store_from_env();
  EXPECT_EQ(password_of(*store, " bob"), "");

  env.unset("SYNC_MEMORY_PASSWORD");
  store = se::credential_store_from_env();
  EXPECT_EQ(password_of(*store, "e2e"), std::nullopt);
}

TEST(SyncCredentialsTest, OtherE2eValuesSelectTheSystemStore) {
  EnvGuard env;
  // "1 " shows that the value is compared without trimming. The target name is built as user, dot,
  // service.
  for (const char* value : {"1 ", "true", "0"}) {
    env.set("E2E", value);
    env.unset("SYNC_KEYRING_SERVICE");
    auto store = std::dynamic_pointer_cast<platform::SystemCredentialStore>(se::credential_store_from_env());
    ASSERT_NE(store, nullptr) << value;
    EXPECT_EQ(store->target_name("sync-user"), "sync-user.morvane.webdav");
  }
  env.set("SYNC_KEYRING_SERVICE", "team.sync");
  auto store = std::dynamic_pointer_cast<platform::SystemCredentialStore>(se::credential_store_from_env());
  EXPECT_EQ(store->target_name("sync-user"), "sync-user.team.sync");
  // An empty service name falls back to the same default as an unset one.
  env.set("SYNC_KEYRING_SERVICE", "");
  store = std::dynamic_pointer_cast<platform::SystemCredentialStore>(se::credential_store_from_env());
  EXPECT_EQ(store->service(), "morvane.webdav");
}

TEST(SyncCredentialsTest, MemoryStoreSetGetReplaceDelete) {
  se::MemoryCredentialStore store;
  EXPECT_EQ(password_of(store, "u"), std::nullopt);
  // Deleting a user without an entry succeeds, so callers need no existence check first.
  EXPECT_TRUE(store.delete_password("u"));
  ASSERT_TRUE(store.set_password("u", "one"));
  ASSERT_TRUE(store.set_password("u", "two"));
  EXPECT_EQ(password_of(store, "u"), "two");
  EXPECT_EQ(password_of(store, " u"), std::nullopt);  // names are not trimmed
  ASSERT_TRUE(store.delete_password("u"));
  EXPECT_EQ(password_of(store, "u"), std::nullopt);
}

// Both kinds of store keep one account: the others' passwords go, and the
// system store touches no other service's entries.
TEST(SyncCredentialsTest, DeletingOtherUsersKeepsOnlyTheGivenOne) {
  se::MemoryCredentialStore memory;
  auto system = platform::create_system_credential_store("others.test");
  auto other_service = platform::create_system_credential_store("others.elsewhere");
  // Uses a user name that is also deleted below, but under another service, so a deletion that
  // matched by user alone would show at the end.
  ASSERT_TRUE(other_service->set_password("sync-usr", "theirs"));
  for (platform::CredentialStore* store : {static_cast<platform::CredentialStore*>(&memory),
                                           static_cast<platform::CredentialStore*>(system.get())}) {
    // The two extra names differ from the kept one by a missing letter and by a leading space,
    // which proves an exact comparison.
    for (const char* user : {"sync-usr", " sync-user", "sync-user"}) ASSERT_TRUE(store->set_password(user, "pw"));
    ASSERT_TRUE(store->delete_other_users("sync-user"));
    EXPECT_EQ(password_of(*store, "sync-user"), "pw");
    EXPECT_EQ(password_of(*store, "sync-usr"), std::nullopt);
    EXPECT_EQ(password_of(*store, " sync-user"), std::nullopt);
    // Keeping a user who has no entry empties the store, so the account kept a moment ago is gone
    // as well.
    EXPECT_TRUE(store->delete_other_users("nobody")) << "a user without an entry";
    EXPECT_EQ(password_of(*store, "sync-user"), std::nullopt);
  }
  EXPECT_EQ(password_of(*other_service, "sync-usr"), "theirs");
  EXPECT_EQ(system->delete_other_users(std::string(514, 'u')).error().message,
            "Attribute 'user' is longer than platform limit of 513 chars");
}

TEST(SyncCredentialsTest, SystemStoreLimits) {
  auto store = platform::create_system_credential_store("limits.test");
  // The limit is on UTF-16 bytes: 1,280 ASCII letters take 2 bytes each, exactly 2,560. One more
  // letter makes 2,562 and is refused below.
  std::string longest(1280, 'p');
  EXPECT_TRUE(store->set_password("u", longest));
  EXPECT_EQ(password_of(*store, "u"), longest);
  // 640 characters beyond the basic plane are 1,280 UTF-16 units.
  std::string astral;
  // Each character takes 4 bytes in UTF-8, so the string holds 2,560 bytes, twice the size of the
  // longest ASCII password. Accepting it shows that the length of the std::string is not what is
  // measured.
  for (int i = 0; i < 640; ++i) astral += "\U0001F600";
  EXPECT_TRUE(store->set_password("u", astral));
  auto refused = store->set_password("u", longest + "p");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");

  // One character over the limit. Set, get and delete each check the user name and answer with the
  // same text, while exactly 513 is accepted.
  std::string long_user(514, 'u');
  const std::string user_text = "Attribute 'user' is longer than platform limit of 513 chars";
  EXPECT_EQ(store->set_password(long_user, "p").error().message, user_text);
  EXPECT_EQ(store->get_password(long_user).error().message, user_text);
  EXPECT_EQ(store->delete_password(long_user).error().message, user_text);
  EXPECT_TRUE(store->set_password(std::string(513, 'u'), "p"));
}

}  // namespace
