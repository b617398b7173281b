// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/system_ocr.hpp"

namespace platform {

// One QR symbol found in an image: its payload bytes exactly as encoded (no
// character set conversion), or nothing when it was found but not decoded.
struct QrSymbol {
  std::optional<std::vector<std::uint8_t>> payload;
};

// A QR code reader (zxing-cpp on Linux). It binarises the grey image itself
// and answers the symbols in its own detection order. Any thread; keeps no
// state between calls.
class QrReader {
 public:
  virtual ~QrReader() = default;
  virtual std::vector<QrSymbol> read(const GreyImage& image) = 0;
};

// The library's reader. Any thread.
QrReader& qr_reader();

}  // namespace platform
