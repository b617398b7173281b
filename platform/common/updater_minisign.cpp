// SPDX-License-Identifier: MIT
#include <sodium.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/updater.hpp"

namespace platform {
namespace {

// Reads minisign public keys and signatures and checks a package file against them with libsodium.
// Keys and signatures arrive as text, are decoded from strict base64 and are cut into fixed-size
// fields after a length check. verify_minisign then compares key ids, checks the signature over
// the file or its digest, and last checks the global signature over the trusted comment. Malformed
// text gives InvalidArgument, while a signature that does not hold is reported through
// refuse_update.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Two bytes of algorithm, eight of key id, then the key: 42 in all, which is why the fields are
// cut at offsets 2 and 10. A signature has the same layout with 64 bytes at the end, 74 in all.
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

std::unexpected<Error> bad_key(std::string_view why) {
  return fail(ErrorCode::InvalidArgument, "updater public key: " + std::string(why));
}
std::unexpected<Error> bad_signature(std::string_view why) {
  return fail(ErrorCode::InvalidArgument, "update signature: " + std::string(why));
}
std::unexpected<Error> refused(std::string_view why) { return refuse_update(UpdateRefusal::Signature, why); }

// Called by both decode_base64 and verify_minisign, since either may be the first to use
// libsodium.
void sodium_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no usable random source: nothing safe can follow
  });
}

// Strict base64 (standard alphabet, padded): the whole text or nothing.
std::optional<std::string> decode_base64(std::string_view text) {
  sodium_ready();
  // Three bytes for every four characters, plus three for what the division drops: the 56
  // characters of a key line get 45 bytes for the 42 they decode to.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and still reports
  // success, so `end` must be compared with the end of the text. No characters are ignored, so a
  // line break inside is refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Lines may end in CR LF; anything else in a line is kept, as the trusted
// comment is signed byte for byte.
std::string_view trim_line_end(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view trim_text(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The lines are views into `text`, which must outlive them. A final newline adds no empty line, so
// "a\nb\n" gives two, but blank lines in between are kept.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(trim_line_end(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Does not check the length: `from` must hold at least N bytes, which callers ensure by testing
// the decoded size first.
template <std::size_t N>
void copy_bytes(std::array<unsigned char, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

Result<MinisignPublicKey> parse_key_line(std::string_view line) {
  const auto bytes = decode_base64(line);
  if (!bytes || bytes->size() != kKeyBytes) return bad_key("not a minisign key");
  if (bytes->compare(0, 2, "Ed") != 0) return bad_key("not an Ed25519 key");
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

// Ed25519 over `message`; the whole message is in memory.
bool ed25519_holds(const std::array<unsigned char, 64>& signature, std::string_view message,
                   const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.key.data()) == 0;
}

Result<std::string> blake2b_of_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(ErrorCode::Io, "cannot read " + file.string());
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buffer(1 << 16);
  // The last read usually comes up short and ends the loop, but its gcount bytes are still hashed.
  // Only bad() afterwards tells a read failure from the end of the file.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  if (in.bad()) return fail(ErrorCode::Io, "cannot read " + file.string());
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
  return digest;
}

// A legacy signature covers the file's own bytes and not a digest, so the whole file has to be in
// memory.
Result<std::string> whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(ErrorCode::Io, "cannot read " + file.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(ErrorCode::Io, "cannot read " + file.string());
  return bytes;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  text = trim_text(text);
  if (text.empty()) return bad_key("empty");
  // A key may be given as its bare line or as a whole key file encoded in base64 once more. If the
  // bare reading fails, its error is dropped and the second form decides the message.
  if (auto bare = parse_key_line(text)) return bare;
  const auto file = decode_base64(text);
  if (!file) return bad_key("not base64 text");
  const auto lines = split_lines(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return bad_key("not a minisign public key file");
  }
  return parse_key_line(lines[1]);
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() < 4) return bad_signature("fewer than four lines");
  if (!lines[0].starts_with(kUntrustedPrefix)) return bad_signature("no untrusted comment line");
  if (!lines[2].starts_with(kTrustedPrefix)) return bad_signature("no trusted comment line");
  const auto bytes = decode_base64(lines[1]);
  if (!bytes || bytes->size() != kSignatureBytes) return bad_signature("malformed signature line");
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return bad_signature("malformed global signature line");

  MinisignSignature out;
  const std::string_view algorithm = std::string_view(*bytes).substr(0, 2);
  // The case of the second letter decides what was signed: "ED" the BLAKE2b digest of the file,
  // "Ed" the file itself.
  if (algorithm == "ED") {
    out.algorithm = MinisignAlgorithm::Prehashed;
  } else if (algorithm == "Ed") {
    out.algorithm = MinisignAlgorithm::Legacy;
  } else {
    return bad_signature("unknown algorithm");
  }
  copy_bytes(out.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(out.signature, std::string_view(*bytes).substr(10, 64));
  // Kept without its prefix, because the global signature covers only the text after it.
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_bytes(out.global_signature, *global);
  return out;
}

// The feed carries the complete four-line signature file as a single base64 text.
Result<MinisignSignature> parse_feed_signature(std::string_view base64_text) {
  const auto text = decode_base64(trim_text(base64_text));
  if (!text) return bad_signature("not base64 text");
  return parse_minisign_signature(*text);
}

Result<void> verify_minisign(const std::filesystem::path& file, const MinisignSignature& signature,
                             const MinisignPublicKey& key) {
  sodium_ready();
  // The id only tells a wrong key from a changed package; the proof is in the signature checks
  // below.
  if (signature.key_id != key.key_id) return refused("signed with another key");
  auto message =
      signature.algorithm == MinisignAlgorithm::Prehashed ? blake2b_of_file(file) : whole_file(file);
  // A file that cannot be read stays an Io error and is not reported as a refused signature.
  if (!message) return std::unexpected(message.error());
  if (!ed25519_holds(signature.signature, *message, key)) return refused("the package does not match");
  // The global signature covers the 64 signature bytes followed by the comment, so a 20-byte
  // comment makes an 84-byte message. This ties the comment to this one signature, and a comment
  // taken from another fails.
  std::string signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment += signature.trusted_comment;
  if (!ed25519_holds(signature.global_signature, signed_comment, key)) {
    return refused("the trusted comment does not match");
  }
  return {};
}

}  // namespace platform
