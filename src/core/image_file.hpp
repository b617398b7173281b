// SPDX-License-Identifier: MIT
#pragma once
// Image files and downloaded bodies: PNG, JPEG and BMP to 8-bit RGBA. Sizes
// are checked against the capture decoders' cap before any pixel buffer is
// allocated. Any thread; no state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/image_codec.hpp"

namespace tarvio::core::image_file {

using core::image_codec::RgbaImage;

enum class ImageFormat { Png, Jpeg, Bmp };

// Files larger than this are not read.
inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{256} << 20;

// From the extension of the last path component, letter case ignored: "png",
// "jpg" or "jpeg", "bmp". Anything else, or none: nothing.
std::optional<ImageFormat> format_from_extension(std::string_view path);
// From the first bytes (PNG signature, JPEG SOI marker, "BM").
std::optional<ImageFormat> sniff_format(const std::uint8_t* data, std::size_t size);

platform::Result<RgbaImage> decode_jpeg(const std::uint8_t* data, std::size_t size);
// Uncompressed and bit-field BMPs of 1, 4, 8, 16, 24 and 32 bits per pixel.
platform::Result<RgbaImage> decode_bmp(const std::uint8_t* data, std::size_t size);
platform::Result<RgbaImage> decode_image(const std::uint8_t* data, std::size_t size, ImageFormat format);

// The bytes of a regular file (following links) of at most max_bytes; a
// device, a pipe or a folder is refused without reading from it.
platform::Result<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes = kMaxImageFileBytes);

// A regular image file decoded by the format its extension names.
platform::Result<RgbaImage> read_image_file(const std::filesystem::path& path);

}  // namespace tarvio::core::image_file
