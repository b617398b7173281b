// SPDX-License-Identifier: MIT
#include "platform/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace platform {

// Converts bytes to base64 text and back, leaving the conversion itself to OpenSSL's block
// functions. Both directions feed those in slices, because the lengths are ints. Decoding first
// checks length, symbols, padding and unused bits, so a given byte sequence has just one accepted
// text.
void base64_encode_append(const std::uint8_t* data, std::size_t size, std::string& out) {
  std::size_t at = out.size();
  // Four characters per started group of three bytes: 4 bytes make (4 + 2) / 3 = 2 groups, so 8
  // characters.
  out.resize(at + 4 * ((size + 2) / 3));
  // EVP_EncodeBlock takes an int length: code in slices that are whole groups.
  constexpr std::size_t kSlice = std::size_t{3} << 26;
  auto* dst = reinterpret_cast<unsigned char*>(out.data() + at);
  while (size > 0) {
    std::size_t n = std::min(size, kSlice);
    // EVP_EncodeBlock also writes a NUL after its output: the next slice overwrites it, and the
    // last one lands on the string's own terminator.
    int written = EVP_EncodeBlock(dst, data, int(n));
    dst += written;
    data += n;
    size -= n;
  }
}

namespace {
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = std::int8_t(i);
  return t;
}
constexpr auto kBase64Values = make_table();
}  // namespace

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // OpenSSL's block decoder skips blanks and accepts bad padding; the checks
  // here make it strict before it runs.
  if (text.size() % 4 != 0)
    return fail(ErrorCode::InvalidArgument, fmt::format("invalid base64 length {}", text.size()));
  std::size_t padding = 0;
  // The length is a multiple of 4 here, so non-empty text has at least four characters and size()
  // - 2 is in range.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::size_t symbols = text.size() - padding;
  for (std::size_t i = 0; i < symbols; ++i) {
    // "=" is not in the table, so one outside the final padding fails here, as in "A===".
    if (kBase64Values[static_cast<unsigned char>(text[i])] < 0)
      return fail(ErrorCode::InvalidArgument, fmt::format("invalid base64 symbol at offset {}", i));
  }
  if (padding > 0) {
    int last = kBase64Values[static_cast<unsigned char>(text[symbols - 1])];
    // The last symbol has 2 unused bits before "=" and 4 before "==", which must be zero. "TQ=="
    // passes (Q is 16, 16 & 15 = 0); "TR==" fails (R is 17, leaving 1).
    int mask = padding == 1 ? 0x03 : 0x0f;
    if (last & mask)
      return fail(ErrorCode::InvalidArgument, fmt::format("invalid base64 trailing bits at offset {}", symbols - 1));
  }
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t in_left = text.size(), written = 0;
  constexpr std::size_t kSlice = std::size_t{4} << 26;
  while (in_left > 0) {
    std::size_t n = std::min(in_left, kSlice);
    int got = EVP_DecodeBlock(out.data() + written, src, int(n));
    if (got < 0) return fail(ErrorCode::InvalidArgument, "invalid base64 data");
    written += std::size_t(got);
    src += n;
    in_left -= n;
  }
  // EVP_DecodeBlock counts padding as zero bytes: "TQ==" yields 3, less 2 leaves the one real
  // byte.
  out.resize(written - padding);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_encode_append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out);
  return out;
}

}  // namespace platform
