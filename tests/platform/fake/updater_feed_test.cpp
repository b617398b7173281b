// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/updater.hpp"

namespace {

using platform::compare_versions;
using platform::parse_semantic_version;

// Pins down the decisions behind offering an update: which version texts are valid, how versions
// are ordered, what a JSON feed offers to a given running version, and which download addresses
// are acceptable. Parsing a feed has three outcomes: an error for a malformed document, a success
// holding nothing when there is no update for this platform, and a success holding an offer. The
// tests share no mutable state and mostly walk tables, printing the input of a failing row.
TEST(SemanticVersion, ParsesOnlyWellFormedText) {
  // The whole text has to match, so a leading "v" or a trailing space is enough to fail. A lone
  // zero is a valid numeric identifier, as in "0.3.7", and hyphens may appear anywhere in an
  // identifier, even as "--". The largest accepted number is 2^64 - 1.
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"0.14.1", true},
      {"1.0.0-alpha", true},
      {"1.0.0-alpha.1", true},
      {"1.0.0-0.3.7", true},
      {"1.0.0-x.7.z.92", true},
      {"1.0.0-x-y-z.--", true},
      {"1.0.0+20130313144700", true},
      {"1.0.0-beta+exp.sha.5114f85", true},
      {"18446744073709551615.0.0", true},
      {"18446744073709551616.0.0", false},  // beyond 64 bits
      {"v1.0.0", false},
      {"1.0", false},
      {"1.0.0.0", false},
      {"01.0.0", false},
      {"1.0.0-01", false},  // numeric identifier with a leading zero
      {"1.0.0-", false},
      {"1.0.0-a..b", false},
      {"1.0.0+", false},
      {"1.0.0-a_b", false},
      {"1.0.0 ", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_semantic_version(c.text).has_value(), c.valid) << c.text;
}

// A pre-release ranks below its release, and a longer identifier list ranks above its own prefix,
// so alpha comes before alpha.1. Numeric identifiers rank below textual ones and compare as
// numbers: beta.2 comes before beta.11, which a text comparison would reverse.
TEST(SemanticVersion, OrdersByPrecedence) {
  // Each is lower than the next.
  const char* ascending[] = {"0.14.1",
                             "0.14.2-alpha",
                             "0.14.2-alpha.1",
                             "0.14.2-alpha.beta",
                             "0.14.2-beta",
                             "0.14.2-beta.2",
                             "0.14.2-beta.11",
                             "0.14.2-rc.1",
                             "0.14.2",
                             "0.14.10",
                             "1.9.0",
                             "1.10.0",
                             "18446744073709551615.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = parse_semantic_version(ascending[i]);
    const auto higher = parse_semantic_version(ascending[i + 1]);
    // Stops the test before an empty result is dereferenced below.
    ASSERT_TRUE(lower && higher) << ascending[i];
    EXPECT_EQ(compare_versions(*lower, *higher), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_versions(*higher, *lower), std::strong_ordering::greater) << ascending[i + 1];
  }
  // Build metadata takes no part in the ordering, with or without a pre-release.
  EXPECT_EQ(
      compare_versions(*parse_semantic_version("1.0.0+build.1"), *parse_semantic_version("1.0.0+other")),
      std::strong_ordering::equal);
  EXPECT_EQ(compare_versions(*parse_semantic_version("1.0.0-rc.1"), *parse_semantic_version("1.0.0-rc.1+b")),
            std::strong_ordering::equal);
}

// Pastes its arguments in unescaped, which lets callers build malformed documents too. A non-empty
// extra must end with a comma, because the version member follows it directly.
std::string feed(const std::string& version, const std::string& platforms,
                 const std::string& extra = R"("notes": "Faster OCR", "pub_date": "2025-05-01T10:00:00Z",)") {
  return "{" + extra + R"("version": ")" + version + R"(", "platforms": )" + platforms + "}";
}

// parse_update_feed is not told a platform, so the offers expected below depend on it looking for
// this key on the machine running the tests. A feed that lists only another platform is still
// valid and simply holds no update.
const std::string kLinux = R"({"linux-x86_64": {"url": "https://u.example/p.tar.gz", "signature": "c2ln"}})";

TEST(UpdateFeed, OffersOnlyANewerVersionForThisPlatform) {
  struct Case {
    std::string json;
    std::optional<std::string> offered;  // nullopt: no update
  } cases[] = {
      {feed("0.15.0", kLinux), "0.15.0"},
      {feed("0.14.2-beta.1", kLinux), "0.14.2-beta.1"},
      {feed("0.14.1", kLinux), std::nullopt},       // the same version
      {feed("0.14.0", kLinux), std::nullopt},       // a downgrade
      {feed("0.14.1-rc.1", kLinux), std::nullopt},  // a pre-release of the running version
      {feed("0.14.1+rebuild", kLinux), std::nullopt},
      {feed("1.0.0", R"({"windows-x86_64": {"url": "https://u.example/w.msi", "signature": "c2ln"}})"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = platform::parse_update_feed(c.json, "0.14.1");
    // The outer result tells whether the feed was readable, the inner optional whether it offers
    // anything; a feed with nothing newer must not be an error.
    ASSERT_TRUE(got.has_value()) << c.json << ": " << got.error().message;
    // Fatal on a mismatch, because the offer is dereferenced next whenever one is expected.
    ASSERT_EQ(got->has_value(), c.offered.has_value()) << c.json;
    if (c.offered) {
      EXPECT_EQ((*got)->version, *c.offered);
    }
  }
  const auto offer = platform::parse_update_feed(feed("0.15.0", kLinux), "0.14.1").value().value();
  EXPECT_EQ(offer.notes, "Faster OCR");
  EXPECT_EQ(offer.pub_date, "2025-05-01T10:00:00Z");
  EXPECT_EQ(offer.current_version, "0.14.1");
  EXPECT_EQ(offer.url, "https://u.example/p.tar.gz");
  EXPECT_EQ(offer.signature, "c2ln");
  // A null notes member and an absent pub_date both read as empty strings.
  const auto bare =
      platform::parse_update_feed(feed("0.15.0", kLinux, R"("notes": null,)"), "0.14.1").value().value();
  EXPECT_EQ(bare.notes, "");
  EXPECT_EQ(bare.pub_date, "");
}

TEST(UpdateFeed, RefusesMalformedDocuments) {
  // The later rows stress the parser itself. 1e309 exceeds the range of a double, 400,000 nested
  // brackets could exhaust the stack of a parser that recurses per level, and 0xff never occurs in
  // UTF-8. The last row passes its length, 22, because a plain C string would end at the embedded
  // zero byte and lose the closing quote and brace.
  const std::string cases[] = {
      "",
      "not json",
      "[]",
      R"({"platforms": {}})",   // no version
      feed("v0.15.0", kLinux),  // not semantic
      feed("0.15", kLinux),
      R"({"version": 15, "platforms": {}})",
      feed("0.15.0", kLinux, R"("notes": 3,)"),
      R"({"version": "0.15.0"})",  // no platforms
      feed("0.15.0", "[]"),
      feed("0.15.0", R"({"linux-x86_64": "https://u.example/p"})"),
      feed("0.15.0", R"({"linux-x86_64": {"signature": "c2ln"}})"),
      feed("0.15.0", R"({"linux-x86_64": {"url": "https://u.example/p"}})"),
      feed("0.15.0", R"({"linux-x86_64": {"url": "", "signature": "c2ln"}})"),
      feed("0.15.0", R"({"linux-x86_64": {"url": "https://u.example/p", "signature": 1}})"),
      // What a broken or hostile server may send: never an exception.
      feed("0.15.0", kLinux, R"("notes": 1e309,)"),
      R"({"version": "0.15.0", "platforms": )" + std::string(400000, '[') + std::string(400000, ']') + "}",
      "{\"version\": \"0.15.0\xff\"}",
      std::string("{\"version\": \"0.15.0\0\"}", 22),
  };
  for (const auto& json : cases) {
    const auto got = platform::parse_update_feed(json, "0.14.1");
    EXPECT_FALSE(got.has_value()) << json;
    // The expectation above does not end the test, so the error is read only when there is one.
    if (!got) {
      EXPECT_EQ(got.error().code, platform::ErrorCode::InvalidArgument);
    }
  }
  // The feed is good here; a running version that cannot be parsed is an error too, not a missing
  // update.
  EXPECT_FALSE(platform::parse_update_feed(feed("0.15.0", kLinux), "dev").has_value());
}

TEST(UpdateUrl, HttpsOnlyAndPlainHttpOnlyToLoopbackWhenAllowed) {
  struct Case {
    const char* url;
    bool allowed_strict;
    bool allowed_loopback;
  } cases[] = {
      {"https://updates.tarvio.example/updates/tarvio/latest.json", true, true},
      {"HTTPS://updates.tarvio.example/x", true, true},
      {"http://127.0.0.1:8080/x", false, true},
      {"http://127.9.8.7/x", false, true},
      {"http://localhost:1/x", false, true},
      {"http://[::1]:1/x", false, true},
      {"http://updates.tarvio.example/x", false, false},
      {"http://128.0.0.1/x", false, false},
      {"http://127.0.0.1.example/x", false, false},
      {"ftp://127.0.0.1/x", false, false},
      {"file:///etc/passwd", false, false},
      {"not a url", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::check_update_url(c.url, false).has_value(), c.allowed_strict) << c.url;
    // The flag only adds plain http to loopback hosts; other schemes stay refused there, as the
    // ftp row shows.
    EXPECT_EQ(platform::check_update_url(c.url, true).has_value(), c.allowed_loopback) << c.url;
  }
}

}  // namespace
