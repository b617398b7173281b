// SPDX-License-Identifier: MIT
#include "sync/account_links.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_app.hpp"
#include "sync/link_url.hpp"

namespace {

namespace account = tarvio::sync::account;
using Args = std::vector<std::string>;

// A match has the exact lower-case scheme and path, followed by the end of the text, "?" or "#".
// So "callback/" and "callbackx" are passed over, and with two matching arguments the earlier one
// is returned unchanged.
TEST(FindAuthCallbackArg, FirstArgumentWithExactlyTheCallbackPath) {
  struct Case {
    Args args;
    std::optional<std::string> found;
  } cases[] = {
      {{"program", "--flag", "tarvio://auth/callback?code=1&state=2"}, "tarvio://auth/callback?code=1&state=2"},
      {{"tarvio://auth/callback#frag"}, "tarvio://auth/callback#frag"},
      {{"tarvio://auth/callback"}, "tarvio://auth/callback"},
      {{"x", "tarvio://auth/callback?code=1", "tarvio://auth/callback"}, "tarvio://auth/callback?code=1"},
      {{"tarvio://auth/callback/"}, std::nullopt},
      {{"tarvio://auth/callbackx"}, std::nullopt},
      {{"TARVIO://auth/callback"}, std::nullopt},
      {{"tarvio://auth/logout?x=1"}, std::nullopt},
      {{"tarvio:/"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The label checks for an empty list first, because back() on an empty vector is undefined
    // behaviour.
    EXPECT_EQ(account::find_auth_callback_arg(c.args), c.found) << (c.args.empty() ? "" : c.args.back());
  }
}

// Parsing normalises as well as validates: outer spaces and inner tabs go, the scheme is
// lower-cased, dot segments are resolved and port 0080 becomes 80. For "tarvio:/a/..//b" the ".."
// removes "a" and leaves the path "//b"; the "/." is put before it so that "b" is not read back as
// a host.
TEST(SerializeAbsoluteUrl, TheUrlStandardsFormOrNothing) {
  struct Case {
    const char* input;
    std::optional<std::string> serialised;
  } cases[] = {
      {"tarvio://auth/callback?code=1&state=2", "tarvio://auth/callback?code=1&state=2"},
      {"  TARVIO://auth/callback#f  ", "tarvio://auth/callback#f"},
      {"tarvio://auth/./x/../callback", "tarvio://auth/callback"},
      {"tarvio://auth/cb?a b\"c", "tarvio://auth/cb?a%20b%22c"},
      {"tarvio://auth/c\tb", "tarvio://auth/cb"},
      {"tarvio://au th/cb", std::nullopt},
      {"tarvio://auth:99999/cb", std::nullopt},
      {"tarvio://auth:0080/cb", "tarvio://auth:80/cb"},
      {"tarvio:auth/é", "tarvio:auth/%C3%A9"},
      {"tarvio:/a/..//b", "tarvio:/.//b"},
      {"auth/callback", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(account::serialize_absolute_url(c.input), c.serialised) << c.input;
}

// The links of one call stand or fall together. In the second call the first link is valid, yet
// nothing is emitted because "not a url" fails.
TEST(OnDeepLinkUrls, EveryLinkReachesThePagesUnlessOneDoesNotParse) {
  platform::fake::FakeApp app;
  account::on_deep_link_urls(app, {"tarvio://auth/logout?x=1", "TARVIO://auth/callback?code=9"});
  ASSERT_EQ(app.emitted.size(), 2u);
  EXPECT_EQ(app.emitted[0], (std::pair<std::string, nlohmann::json>{"account://callback", "tarvio://auth/logout?x=1"}));
  EXPECT_EQ(app.emitted[1].second, "tarvio://auth/callback?code=9");

  // The fake app keeps adding to this list, so the size and index checks need it emptied between
  // calls.
  app.emitted.clear();
  account::on_deep_link_urls(app, {"tarvio://auth/callback?code=1", "not a url"});
  EXPECT_TRUE(app.emitted.empty());

  (void)account::emit_login_request(app);
  EXPECT_EQ(app.emitted.at(0), (std::pair<std::string, nlohmann::json>{"account://login-request", nullptr}));
}

}  // namespace
