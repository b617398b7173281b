// SPDX-License-Identifier: MIT
#pragma once
// Image data helpers shared by the snip finish, saving, printing, recognition
// and the console program: PNG data URLs in and out, and the clipboard. Any
// thread; no state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard.hpp"
#include "core/image_codec.hpp"

namespace tarvio::core::image_data {

using core::image_codec::RgbaImage;

inline constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";

// "data:image/png;base64," + strict Base64 of a PNG, to 8-bit RGBA. Other
// media types or encodings: "unsupported data url".
std::expected<RgbaImage, std::string> decode_png_data_url(std::string_view data_url);

// PNG file bytes; colour type RGB when every alpha byte is 255, RGBA otherwise.
std::optional<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);

// The prefix and padded Base64 of png.
std::string png_data_url(const std::vector<std::uint8_t>& png);
std::string png_data_url(std::string_view png);

// The RGBA PNG that goes to the clipboard; empty for an image without
// pixels. A copied snip uploads these same bytes.
std::expected<std::vector<std::uint8_t>, std::string> clipboard_png(const RgbaImage& image);

// Writes clipboard_png of the image to the clipboard. false (nothing
// written) for an image without pixels.
std::expected<bool, std::string> copy_image_to_clipboard(platform::Clipboard& clipboard,
                                                         const RgbaImage& image);

}  // namespace tarvio::core::image_data
