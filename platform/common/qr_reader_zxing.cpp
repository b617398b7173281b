// SPDX-License-Identifier: MIT
// QR symbols through zxing-cpp: every candidate is returned, decodable or
// not, so the caller sees the reader's order and skips the failures itself.
#include <ZXing/ReadBarcode.h>

#include "platform/qr_reader.hpp"

namespace platform {
namespace {

class ZxingQrReader final : public QrReader {
 public:
  std::vector<QrSymbol> read(const GreyImage& image) override {
    if (image.width == 0 || image.height == 0) return {};
    const ZXing::ImageView view(image.pixels.data(), static_cast<int>(image.width),
                                static_cast<int>(image.height), ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setReturnErrors(true);
    std::vector<QrSymbol> symbols;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
      if (!result.isValid()) {
        symbols.push_back({});
        continue;
      }
      const auto& bytes = result.bytes();
      symbols.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    }
    return symbols;
  }
};

}  // namespace

QrReader& qr_reader() {
  static ZxingQrReader instance;
  return instance;
}

}  // namespace platform
