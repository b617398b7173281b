// SPDX-License-Identifier: MIT
#include "velmora/sync_target.hpp"

#include <gtest/gtest.h>

#include "velmora/sync_credentials.hpp"
#include "velmora/sync_engine.hpp"
#include "velmora/sync_url.hpp"
#include "velmora/sync_webdav.hpp"

namespace {

namespace se = velmora::sync_engine;
using se::SyncError;

// Checks the way from sync settings to a usable WebDAV target, without any network traffic.
// validate_config() judges the URL and user, build_target() then fetches the password from a
// credential store, and the resulting WebDavTarget turns relative paths into request URLs. Further
// tests cover the helpers for Base64, multistatus replies and Unicode trimming, and how a failing
// store shows up in both the build error and the engine status. The helper below supplies enabled
// settings in which only the URL and user vary.
se::SyncSettings with_url(std::string url, std::string user = "sync-user") {
  return se::SyncSettings{true, std::move(url), std::move(user), "Tarvio"};
}

TEST(SyncTargetTest, ValidationTexts) {
  struct Case {
    std::string url;
    std::string user;
    std::optional<SyncError> error;
  };
  // Only a truly empty URL is reported as empty; a single space gets as far as the parser and
  // fails there as relative. Ports stop at 65535 and IPv4 parts at 255, and %3C is decoded to "<"
  // before the host is checked. The accepted rows include a scheme without slashes and 0x7f.1, a
  // hexadecimal short form of 127.0.0.1. A user made of spaces counts as not configured.
  const Case cases[] = {
      {"", "u", SyncError::invalid_url("server url is empty")},
      {" ", "u", SyncError::invalid_url("parse failed: relative URL without a base")},
      {"dav.example.com/webdav", "u", SyncError::invalid_url("parse failed: relative URL without a base")},
      {"ftp://dav.example.com", "u", SyncError::invalid_url("scheme must be http/https, got ftp")},
      {"mailto:me@example.com", "u", SyncError::invalid_url("scheme must be http/https, got mailto")},
      {"http://", "u", SyncError::invalid_url("parse failed: empty host")},
      {"https://user@:443/", "u", SyncError::invalid_url("parse failed: empty host")},
      {"http://example.com:99999", "u", SyncError::invalid_url("parse failed: invalid port number")},
      {"http://example.com:8a", "u", SyncError::invalid_url("parse failed: invalid port number")},
      {"http://1.2.3.256/", "u", SyncError::invalid_url("parse failed: invalid IPv4 address")},
      {"http://[::1/", "u", SyncError::invalid_url("parse failed: invalid IPv6 address")},
      {"http://[1:2:3]/", "u", SyncError::invalid_url("parse failed: invalid IPv6 address")},
      {"http://exa mple.com/", "u", SyncError::invalid_url("parse failed: invalid domain character")},
      {"http://exa%3Cmple.com/", "u", SyncError::invalid_url("parse failed: invalid domain character")},
      {"http://xn--a.com/", "u", SyncError::invalid_url("parse failed: invalid international domain name")},
      {"https://dav.example.com", "   ", SyncError::not_configured()},
      {"https://dav.example.com", "", SyncError::not_configured()},
      {"HTTPS://Dav.Example.com/remote.php/webdav/", "u", std::nullopt},
      {"  http://127.0.0.1:8080/dav?x#y ", " u ", std::nullopt},
      {"http://[::1]:80/", "u", std::nullopt},
      {"http://bücher.example/", "u", std::nullopt},
      {"http:dav.example.com", "u", std::nullopt},
      {"http://0x7f.1/", "u", std::nullopt},
  };
  for (const auto& c : cases) {
    auto result = se::validate_config(with_url(c.url, c.user));
    if (c.error) {
      // This message is also built when validation wrongly succeeds, so it tests the result before
      // calling error().
      EXPECT_EQ(result.error(), *c.error) << c.url << " got " << (result ? "ok" : result.error().code());
    } else {
      // The streamed part is evaluated only when the expectation fails, so error() isn't called on
      // a result that holds a value.
      EXPECT_TRUE(result.has_value()) << c.url << ": " << result.error().code();
    }
  }
}

// Validation ignores spaces around the user, but the store is asked with the name exactly as it
// stands in the settings. A password saved under " spaced " would not be found under "spaced".
TEST(SyncTargetTest, BuildTargetReadsThePasswordOfTheUntrimmedUser) {
  se::MemoryCredentialStore store;
  auto settings = with_url("  https://dav.example.com/webdav  ", " spaced ");
  // No password has been stored yet, which is reported as not configured and not as a store
  // failure.
  EXPECT_EQ(se::build_target(store, settings).error(), SyncError::not_configured());
  (void)store.set_password(" spaced ", "");  // an empty password still builds
  auto target = se::build_target(store, settings);
  ASSERT_TRUE(target.has_value());
  // The reference cast throws std::bad_cast if the target is of another type, which fails the
  // test.
  auto& webdav = dynamic_cast<se::WebDavTarget&>(**target);
  // The spaces around the URL are gone and a slash is added, so that relative paths can be
  // appended directly.
  EXPECT_EQ(webdav.base_url(), "https://dav.example.com/webdav/");
  // Validation comes before the store is asked.
  EXPECT_EQ(se::build_target(store, with_url("", " spaced ")).error(),
            SyncError::invalid_url("server url is empty"));
}

// A store that cannot answer: Io with its text, and a keyring refusal names
// itself first ("keyring_locked: …") so the page can say what the keyring
// did; the status view carries the same text as the password's reason.
TEST(SyncTargetTest, StoreFailureBecomesIoAndAKeyringRefusalNamesItself) {
  // Only reading fails; the other operations report success, so the error seen below must come
  // from get_password().
  struct BrokenStore final : platform::CredentialStore {
    explicit BrokenStore(platform::Error e) : error(std::move(e)) {}
    platform::Result<void> set_password(const std::string&, const std::string&) override { return {}; }
    platform::Result<std::optional<std::string>> get_password(const std::string&) override {
      return std::unexpected(error);
    }
    platform::Result<void> delete_password(const std::string&) override { return {}; }
    platform::Result<void> delete_other_users(const std::string&) override { return {}; }
    platform::Error error;
  };
  using platform::ErrorCode;
  // Three error codes put their own name before the message. Failed passes its message through
  // unchanged, since it says nothing about the state of the keyring.
  const std::pair<platform::Error, std::string> cases[] = {
      {{ErrorCode::Unavailable, "Couldn't access platform secure storage: x"},
       "keyring_unavailable: Couldn't access platform secure storage: x"},
      {{ErrorCode::Locked, "Platform secure storage failure: the keyring is locked"},
       "keyring_locked: Platform secure storage failure: the keyring is locked"},
      {{ErrorCode::Cancelled, "Platform secure storage failure: Object does not exist"},
       "keyring_cancelled: Platform secure storage failure: Object does not exist"},
      {{ErrorCode::Failed, "Data is not UTF-8 encoded"}, "Data is not UTF-8 encoded"},
  };
  for (const auto& [error, text] : cases) {
    // One store serves both routes: build_target() borrows it by reference, while open_memory()
    // receives the shared pointer.
    auto store = std::make_shared<BrokenStore>(error);
    EXPECT_EQ(se::build_target(*store, with_url("https://a.example")).error(), SyncError::io(text));
    const auto status = se::open_memory(store)->status(with_url("https://a.example"));
    EXPECT_FALSE(status.hasPassword);
    EXPECT_EQ(status.passwordError, text);
  }
  // A store that answers but holds no password gives no reason: an absent password is not an
  // error.
  EXPECT_EQ(se::open_memory(std::make_shared<se::MemoryCredentialStore>())->status(with_url("https://a.example")).passwordError,
            std::nullopt);
}

TEST(SyncTargetTest, UrlForEncodesEachSegmentAndKeepsEmptyOnes) {
  se::MemoryCredentialStore store;
  (void)store.set_password("u", "p");
  auto target = se::build_target(store, with_url("http://h.example/dav", "u"));
  ASSERT_TRUE(target);
  auto& webdav = dynamic_cast<se::WebDavTarget&>(**target);
  EXPECT_EQ(webdav.url_for(""), "http://h.example/dav/");
  EXPECT_EQ(webdav.url_for("2024-01-02/a b.png"), "http://h.example/dav/2024-01-02/a%20b.png");
  // Empty segments are kept, so the double slash reaches the server as written; ensure_dir() in
  // contrast drops them.
  EXPECT_EQ(webdav.url_for("x//y"), "http://h.example/dav/x//y");
  // The base already ends in a slash, so a leading one in the path yields two.
  EXPECT_EQ(webdav.url_for("/lead"), "http://h.example/dav//lead");
  // Encoding works on UTF-8 bytes, so é becomes %C3%A9. Letters, digits and the characters ~ . _ -
  // stay as they are, and a percent sign is always escaped, never taken as the start of an
  // existing escape.
  EXPECT_EQ(se::percent_encode_segment("100% é#?+~._-.."), "100%25%20%C3%A9%23%3F%2B~._-..");
  EXPECT_EQ(se::percent_encode_segment(""), "");
}

TEST(SyncTargetTest, Base64OfCredentials) {
  // These 19 bytes leave one over after six groups of three, hence two padding signs; the two
  // bytes of the next case need one.
  EXPECT_EQ(se::base64_encode("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(se::base64_encode("ab"), "YWI=");
  EXPECT_EQ(se::base64_encode(""), "");
}

TEST(SyncTargetTest, MultistatusNames) {
  // Hrefs ending in a slash are collections and give no name. An incomplete escape (100%.png)
  // stays literal, and bad%FF.png stays encoded because the decoded byte would not be UTF-8. The
  // href element is matched by local name, whatever its prefix or namespace, and text inside a
  // nested element doesn't count.
  const char* body = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:">
  <D:response><D:href>/dav/Shots/</D:href></D:response>
  <D:response><D:href>/dav/Shots/a%20b.png</D:href></D:response>
  <D:response><D:href>/dav/Shots/sub/</D:href></D:response>
  <D:response><D:href>/dav/Shots/100%.png</D:href></D:response>
  <D:response><D:href>/dav/Shots/bad%FF.png</D:href></D:response>
  <D:response><x:href xmlns:x="urn:other">plain.txt</x:href></D:response>
  <D:response><D:href><D:em>skipped</D:em></D:href></D:response>
  <D:response><href>/dav/Shots/a%20b.png</href></D:response>
</D:multistatus>)";
  // Names come in document order and duplicates stay, so "a b.png" appears twice.
  EXPECT_EQ(se::parse_multistatus_names(body),
            (std::vector<std::string>{"a b.png", "100%.png", "bad%FF.png", "plain.txt", "a b.png"}));
  // A body that isn't XML yields an empty list, which the caller can't tell from an empty folder.
  EXPECT_TRUE(se::parse_multistatus_names("not xml <").empty());
  EXPECT_TRUE(se::parse_multistatus_names("").empty());
}

TEST(SyncTargetTest, TrimUnicodeSpace) {
  // The ideographic space U+3000 and the no-break space U+00A0 are trimmed like ASCII blanks,
  // while the space between the letters stays.
  EXPECT_EQ(velmora::sync_url::trim_unicode_space("\u3000\t a b \u00a0\n"), "a b");
  EXPECT_EQ(velmora::sync_url::trim_unicode_space("   "), "");
}

}  // namespace
