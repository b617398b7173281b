// SPDX-License-Identifier: MIT
#include "ocr/qr_scan.hpp"

#include <algorithm>
#include <cmath>

#include "velmora/logging.hpp"
#include "platform/utf8.hpp"
#include "ocr/ocr_engine.hpp"
#include "core/image_data.hpp"

namespace tarvio::ocr {

// Looks for QR text in a PNG data URL and copies what it finds to the clipboard. qr_scan_task
// decodes the URL, encodes the pixels as PNG again and hands those bytes to decode_qr_png, which
// greys them with grey_bt709 and takes the first usable symbol from the reader. A failure at any
// step before the text is found gives the default result, found false with empty text. The ordered
// JSON type keeps the keys as inserted here.
nlohmann::ordered_json to_json(const QrScanResult& result) {
  nlohmann::ordered_json out;
  out["found"] = result.found;
  out["text"] = result.text;
  return out;
}

platform::GreyImage grey_bt709(const core::image_codec::RgbaImage& image) {
  platform::GreyImage grey{image.width, image.height, std::vector<std::uint8_t>(std::size_t(image.width) * image.height)};
  for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
    const std::uint8_t* px = &image.rgba[i * 4];
    // The weights add up to 1, so white stays 255; pure red gives 0.2126 * 255 = 54.2, stored as
    // 54.
    const float luma = 0.2126f * (px[0] / 255.0f) + 0.7152f * (px[1] / 255.0f) + 0.0722f * (px[2] / 255.0f);
    grey.pixels[i] = static_cast<std::uint8_t>(std::clamp(std::round(luma * 255.0f), 0.0f, 255.0f));
  }
  return grey;
}

std::optional<std::string> decode_qr_png(std::span<const std::uint8_t> png, platform::QrReader& reader) {
  auto image = core::image_codec::decode_png(png.data(), png.size());
  if (!image) return std::nullopt;
  for (const auto& symbol : reader.read(grey_bt709(*image))) {
    // A symbol without a payload, or with one that is not UTF-8, is passed over so that a later
    // symbol can still answer.
    if (!symbol.payload) continue;
    std::string text(symbol.payload->begin(), symbol.payload->end());
    if (platform::is_valid_utf8(text)) return text;
  }
  return std::nullopt;
}

QrScanResult qr_scan_task(const std::string& png_data_url, const QrScanDeps& deps) {
  auto image = core::image_data::decode_png_data_url(png_data_url);
  if (!image) {
    velmora::logging::warn(kLogTarget, "qr scan: data url decode failed", {{"error", image.error()}});
    return {};
  }
  auto png = core::image_data::encode_png(*image);
  if (!png) return {};
  auto text = decode_qr_png(*png, deps.reader);
  if (!text) return {};
  // A failed copy is only logged: the caller still gets the text as found. The success line logs
  // the length in bytes, not the text.
  if (auto copied = deps.write_clipboard(*text); copied) {
    velmora::logging::info(kLogTarget, "qr scan: found and copied", {{"len", text->size()}});
  } else {
    velmora::logging::warn(kLogTarget, "qr scan: clipboard copy failed", {{"error", copied.error()}});
  }
  return {true, std::move(*text)};
}

}  // namespace tarvio::ocr
