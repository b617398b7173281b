// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/updater.hpp"
#include "updater_fixtures.hpp"
#include "test_support/temp_dir.hpp"

namespace {

namespace fx = updater_fixtures;
using test_support::read_file;
using test_support::write_file;

// Keys and signatures made once for the suite: minisign's key generation is
// the slow part.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir;
    key_ = fx::make_key(dir_->path(), "a");
    other_ = fx::make_key(dir_->path(), "b");
    package_ = dir_->path() / "package.tar.gz";
    std::string bytes(70000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    write_file(package_, bytes);
    prehashed_ = fx::sign(key_, package_);
    legacy_ = fx::sign(key_, package_, true);
    by_other_ = fx::sign(other_, package_);
  }
  static void TearDownTestSuite() { delete dir_; }

  static platform::MinisignPublicKey key(const std::string& text = key_.text) {
    return platform::parse_minisign_public_key(text).value();
  }
  static platform::Result<void> verify(const std::string& signature_text, const std::filesystem::path& file,
                                       const platform::MinisignPublicKey& k = key()) {
    auto signature = platform::parse_minisign_signature(signature_text);
    if (!signature) return std::unexpected(signature.error());
    return platform::verify_minisign(file, *signature, k);
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  static std::string join(const std::vector<std::string>& l) {
    std::string out;
    for (const auto& line : l) out += line + "\n";
    return out;
  }

  static inline test_support::TempDir* dir_ = nullptr;
  static inline fx::Key key_, other_;
  static inline std::filesystem::path package_;
  static inline std::string prehashed_, legacy_, by_other_;
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  EXPECT_TRUE(verify(prehashed_, package_).has_value());
  EXPECT_TRUE(verify(legacy_, package_).has_value());
  EXPECT_EQ(platform::parse_minisign_signature(prehashed_)->algorithm,
            platform::MinisignAlgorithm::Prehashed);
  EXPECT_EQ(platform::parse_minisign_signature(legacy_)->algorithm, platform::MinisignAlgorithm::Legacy);
  EXPECT_EQ(platform::parse_minisign_signature(prehashed_)->trusted_comment, "tarvio test package");

  // The feed's form (base64 of the file text) and the bare key line read the same.
  const auto from_feed = platform::parse_feed_signature(fx::base64(prehashed_));
  ASSERT_TRUE(from_feed.has_value());
  EXPECT_TRUE(platform::verify_minisign(package_, *from_feed, key()).has_value());
  const std::string key_line = lines(read_file(key_.pub)).at(1);
  EXPECT_EQ(key(key_line).key, key().key);
  EXPECT_EQ(key(key_.text + "\n").key_id, key().key_id);
}

TEST_F(Minisign, RefusesTamperedPackagesAndSignatures) {
  const auto flipped = dir_->path() / "flipped.tar.gz";
  std::string bytes = read_file(package_);
  bytes[bytes.size() / 2] ^= 0x01;
  write_file(flipped, bytes);

  auto altered_comment = lines(prehashed_);
  altered_comment[2] = "trusted comment: tarvio test package!";

  // Same key id as the signer's, other key material.
  const std::string own = fx::unbase64(lines(read_file(key_.pub)).at(1));
  const std::string foreign = fx::unbase64(lines(read_file(other_.pub)).at(1));
  const std::string impostor = own.substr(0, 10) + foreign.substr(10);

  struct Case {
    const char* what;
    std::string signature;
    std::filesystem::path file;
    platform::MinisignPublicKey key;
  } cases[] = {
      {"flipped byte, prehashed", prehashed_, flipped, key()},
      {"flipped byte, legacy", legacy_, flipped, key()},
      {"another key id", by_other_, package_, key()},
      {"altered trusted comment", join(altered_comment), package_, key()},
      {"another key with the same id", prehashed_, package_, key(fx::base64(impostor))},
  };
  for (const auto& c : cases) {
    const auto got = verify(c.signature, c.file, c.key);
    EXPECT_FALSE(got.has_value()) << c.what;
    if (!got) {
      EXPECT_EQ(got.error().code, platform::ErrorCode::Failed) << c.what << ": " << got.error().message;
    }
  }
}

TEST_F(Minisign, RefusesMalformedSignatureText) {
  const auto l = lines(prehashed_);
  std::vector<std::string> truncated_line = l;
  truncated_line[1].resize(truncated_line[1].size() - 4);
  std::vector<std::string> truncated_global = l;
  truncated_global[3].resize(truncated_global[3].size() - 1);
  std::vector<std::string> no_untrusted = l;
  no_untrusted[0] = "comment: x";
  std::vector<std::string> no_trusted = l;
  no_trusted[2] = "tarvio test package";
  std::vector<std::string> other_algorithm = l;
  std::string raw = fx::unbase64(l[1]);
  raw[1] = 'X';
  other_algorithm[1] = fx::base64(raw);

  const std::string cases[] = {
      "",
      join({l[0], l[1], l[2]}),  // no global signature line
      join(truncated_line),
      join(truncated_global),
      join(no_untrusted),
      join(no_trusted),
      join(other_algorithm),
  };
  for (const auto& text : cases) EXPECT_FALSE(platform::parse_minisign_signature(text).has_value()) << text;
  EXPECT_FALSE(platform::parse_feed_signature(prehashed_).has_value());  // not base64 of the text
  EXPECT_FALSE(platform::parse_feed_signature(fx::base64(join(truncated_line))).has_value());
}

TEST_F(Minisign, RefusesMalformedPublicKeys) {
  const std::string key_line = lines(read_file(key_.pub)).at(1);
  std::string signing_key = fx::unbase64(key_line);
  signing_key[1] = 'D';  // a key is always "Ed"
  // The key id in the comment line has no leading zeros, so the file's length
  // varies from key to key: cut it short by bytes, not by base64 characters.
  const std::string file = fx::unbase64(key_.text);
  const std::string cases[] = {
      key_.text.substr(0, key_.text.size() - 1),
      key_.text.substr(1),
      fx::base64(file.substr(0, file.size() - 10)),  // valid base64, the file cut short
      key_line.substr(0, 55),
      fx::base64(signing_key),
      fx::base64("untrusted comment: x\n"),
      fx::base64("no comment line\n" + key_line + "\n"),
      "",
  };
  for (const auto& text : cases) {
    const auto got = platform::parse_minisign_public_key(text);
    EXPECT_FALSE(got.has_value()) << text;
    if (!got) {
      EXPECT_EQ(got.error().code, platform::ErrorCode::InvalidArgument);
    }
  }
}

}  // namespace
