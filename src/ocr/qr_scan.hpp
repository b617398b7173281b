// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/qr_reader.hpp"
#include "core/image_codec.hpp"

// The QR code scan of a selection: the first symbol whose payload is UTF-8
// text is the answer and goes to the clipboard. Runs on a blocking-pool
// thread; holds no lock of the program.
namespace tarvio::ocr {

struct QrScanResult {
  bool found = false;
  std::string text;
  bool operator==(const QrScanResult&) const = default;
};

// {"found", "text"} in this order.
nlohmann::ordered_json to_json(const QrScanResult& result);

// 8-bit grey with the BT.709 luma weights, in single precision on values
// scaled to 0..1, rounded half away from zero; alpha is not used.
platform::GreyImage grey_bt709(const core::image_codec::RgbaImage& image);

// The text of the first symbol that decodes to valid UTF-8; nothing when the
// bytes are no loadable image or no symbol gives text.
std::optional<std::string> decode_qr_png(std::span<const std::uint8_t> png, platform::QrReader& reader);

struct QrScanDeps {
  platform::QrReader& reader;
  std::function<std::expected<void, std::string>(const std::string& text)> write_clipboard;
};

QrScanResult qr_scan_task(const std::string& png_data_url, const QrScanDeps& deps);

}  // namespace tarvio::ocr
