// SPDX-License-Identifier: MIT
#include "sync/session_view.hpp"

#include <gtest/gtest.h>

#include "platform/base64.hpp"

namespace {

using tarvio::sync::account::session_view;

// A token whose second piece is `claims` in unpadded URL-safe Base64.
std::string token_with(const std::string& claims) {
  std::string piece = platform::base64_encode(claims);
  while (!piece.empty() && piece.back() == '=') piece.pop_back();
  for (char& c : piece) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return "h." + piece + ".s";
}

std::string session_text(const std::string& token, const std::string& expires = "3600",
                         const std::string& obtained = "1700000000") {
  return R"({"access_token":")" + token + R"(","expires_in":)" + expires + R"(,"obtained_at":)" + obtained + "}";
}

std::string wrapped(const std::string& session) { return nlohmann::json{{"account.session", session}}.dump(); }

constexpr const char* kSignedOut = R"({"configured":true,"email":null,"lastSyncAt":null,"loggedIn":false})";

TEST(SessionView, SignedOutForAnythingThatIsNoSession) {
  const std::string good = session_text("t");
  for (const std::optional<std::string>& snapshot : std::vector<std::optional<std::string>>{
           std::nullopt, "", "[1]", "\"text\"", "{}", R"({"account.pkce.verifier":"{\"verifier\":\"v\"}"})",
           R"({"account.session":5})", wrapped("not json"), wrapped(session_text("t", "3600.5")),
           wrapped(session_text("t", "\"3600\"")), wrapped(session_text("t", "3600", "1.0")),
           wrapped(R"({"access_token":"t","expires_in":1})"),
           wrapped(R"({"access_token":"t","expires_in":1,"obtained_at":2,"expires_in":3})"),
           wrapped(R"({"access_token":7,"expires_in":1,"obtained_at":2})")}) {
    EXPECT_EQ(session_view(snapshot).dump(), kSignedOut) << snapshot.value_or("<none>");
  }
}

TEST(SessionView, SignedInFromEachSessionShape) {
  const std::string token = token_with(R"({"email":"ann@example.test"})");
  const std::string expected =
      R"({"configured":true,"email":"ann@example.test","lastSyncAt":1700000000,"loggedIn":true})";
  const std::string session = session_text(token, "3600", "1700000000");  // expired long ago: still signed in
  EXPECT_EQ(session_view(wrapped(session)).dump(), expected);
  EXPECT_EQ(session_view(R"({"account.session":)" + session + "}").dump(), expected) << "an object";
  EXPECT_EQ(session_view(R"({"scope":"x",)" + session.substr(1)).dump(), expected) << "the token response itself";
  EXPECT_EQ(session_view(wrapped(R"({"other":{"expires_in":1},)" + session.substr(1))).dump(), expected)
      << "nested members are not the record's";
}

TEST(SessionView, EmailOnlyFromAReadableClaimWithAnAtSign) {
  struct Case {
    std::string token;
    nlohmann::json email;
  } cases[] = {
      {token_with(R"({"email":"ann@example.test"})"), "ann@example.test"},
      {token_with(R"({"email":"no-at-sign"})"), nullptr},
      {token_with(R"({"email":7})"), nullptr},
      {token_with(R"({"sub":"x"})"), nullptr},
      {token_with("not json"), nullptr},
      {"single-piece", nullptr},
      {"h." + platform::base64_encode(R"({"email":"ab@c"})") + ".s", nullptr},  // "==" padding
      {"h.e30+.s", nullptr},  // outside the URL-safe alphabet
      {token_with(R"({"email":"a@b","x":"??>"})"), "a@b"},  // "-" and "_" in the piece
  };
  for (const auto& c : cases) {
    auto view = session_view(wrapped(session_text(c.token)));
    EXPECT_EQ(view["email"], c.email) << c.token;
    EXPECT_EQ(view["loggedIn"], true) << c.token;
  }
}

}  // namespace
