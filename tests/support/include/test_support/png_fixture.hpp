// SPDX-License-Identifier: MIT
#pragma once
// Builds small PNG files byte by byte (stored deflate blocks), so tests can
// feed the decoder colour types and sizes our encoder never writes.
#include <cstdint>
#include <string>
#include <vector>

namespace test_png {

// Assembles a complete PNG in memory: the signature, then IHDR, an optional PLTE, one IDAT and
// IEND, each framed with its length and checksum. The scanlines go into IDAT uncompressed inside a
// zlib wrapper, so the caller's depth, colour type and filter bytes are passed on unchecked. Each
// checksum covers the chunk's type and data but not its length.
inline std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // The subtraction gives all ones when the low bit is set and zero otherwise, applying the
    // polynomial without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return c ^ 0xffffffffu;
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

inline void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, std::uint32_t(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(body.data(), body.size()));
}

// raw: the filtered scanlines (filter byte + samples per row).
inline std::vector<std::uint8_t> build(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                                       std::uint8_t colour_type, const std::vector<std::uint8_t>& raw,
                                       const std::vector<std::uint8_t>& palette = {}) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {depth, colour_type, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  if (!palette.empty()) chunk(out, "PLTE", palette);
  std::vector<std::uint8_t> z = {0x78, 0x01, 0x01};
  std::uint16_t n = std::uint16_t(raw.size());
  // Block length and its complement, low byte first unlike put32; 16 bits limit raw to 65535
  // bytes.
  z.insert(z.end(), {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(~n), std::uint8_t(~n >> 8)});
  z.insert(z.end(), raw.begin(), raw.end());
  std::uint32_t a = 1, b = 0;
  // Adler-32 of the raw bytes only: a single byte 1 gives a = 2 and b = 2, stored as 0x00020002.
  for (std::uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
  put32(z, (b << 16) | a);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace test_png
