// SPDX-License-Identifier: MIT
#include "core/image_data.hpp"

#include <new>

namespace tarvio::core::image_data {

using core::image_codec::PngColour;

// Converts between RGBA images, PNG bytes and Base64 data URLs, and puts images on the clipboard.
// The codec calls do the actual work; the functions here check the buffer, choose the colour type
// and turn codec errors into plain strings or an empty optional. copy_image_to_clipboard builds on
// clipboard_png and reads an empty result as an image without pixels.
std::expected<RgbaImage, std::string> decode_png_data_url(std::string_view data_url) {
  if (!data_url.starts_with(kPngDataUrlPrefix)) return std::unexpected("unsupported data url");
  // The Base64 bytes are as large as three quarters of the text; running out
  // of memory for them is a failed decode like any other.
  try {
    auto bytes = core::image_codec::base64_decode(data_url.substr(kPngDataUrlPrefix.size()));
    if (!bytes) return std::unexpected(bytes.error().message);
    auto image = core::image_codec::decode_png(bytes->data(), bytes->size());
    if (!image) return std::unexpected(image.error().message);
    // The codec's result is another expected type, so the image is moved out explicitly to avoid
    // copying its pixels.
    return std::move(*image);
  } catch (const std::bad_alloc&) {
    return std::unexpected("out of memory");
  }
}

namespace {
// The encoders read width × height × 4 bytes: a shorter or longer buffer is
// refused, never read past.
bool holds_its_pixels(const RgbaImage& image) {
  // The product is formed in 64 bits, so large dimensions do not wrap to a small number that
  // happens to match. A 2x2 image needs exactly 16 bytes.
  return image.rgba.size() == std::uint64_t{image.width} * image.height * 4;
}

bool all_opaque(const RgbaImage& image) {
  const std::uint8_t* p = image.rgba.data();
  const std::uint8_t* end = p + image.rgba.size();
  // Starts at the first alpha byte, offset 3, and stops at the first value other than 255.
  for (p += 3; p < end; p += 4)
    if (*p != 255) return false;
  return true;
}
}  // namespace

std::optional<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
  if (!holds_its_pixels(image)) return std::nullopt;
  core::image_codec::PngOptions options;
  // Leaving out a fully opaque alpha channel loses nothing; the encoder is still handed four bytes
  // per pixel.
  options.colour = all_opaque(image) ? PngColour::Rgb : PngColour::Rgba;
  std::vector<std::uint8_t> out;
  if (!core::image_codec::encode_png_into(image.rgba.data(), image.width, image.height, options, out))
    return std::nullopt;
  return out;
}

std::string png_data_url(std::string_view png) {
  std::string url;
  // Base64 writes four characters for every three bytes begun, so 4 bytes take 8 characters and
  // the text fits without growing again.
  url.reserve(kPngDataUrlPrefix.size() + 4 * ((png.size() + 2) / 3));
  url.append(kPngDataUrlPrefix);
  core::image_codec::base64_encode_append(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), url);
  return url;
}

std::string png_data_url(const std::vector<std::uint8_t>& png) {
  return png_data_url(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

std::expected<std::vector<std::uint8_t>, std::string> clipboard_png(const RgbaImage& image) {
  std::vector<std::uint8_t> png;
  // Tested before the buffer size, so an image without pixels is a success with empty bytes,
  // whatever its buffer holds.
  if (image.width == 0 || image.height == 0) return png;
  if (!holds_its_pixels(image)) return std::unexpected("image buffer does not match its size");
  auto encoded = core::image_codec::encode_png_into(image.rgba.data(), image.width, image.height,
                                                    {PngColour::Rgba, 0}, png);
  if (!encoded) return std::unexpected(encoded.error().message);
  return png;
}

std::expected<bool, std::string> copy_image_to_clipboard(platform::Clipboard& clipboard,
                                                         const RgbaImage& image) {
  auto png = clipboard_png(image);
  if (!png) return std::unexpected(png.error());
  // Empty bytes come only from an image without pixels, so the clipboard keeps its present
  // content.
  if (png->empty()) return false;
  if (auto written = clipboard.write_png(std::move(*png)); !written)
    return std::unexpected(written.error().message);
  return true;
}

}  // namespace tarvio::core::image_data
