// SPDX-License-Identifier: MIT
#include "scroll/stitch_delivery.hpp"

#include <limits>
#include <utility>

#include "core/image_data.hpp"

namespace tarvio::scroll {

std::optional<std::string> encode_thumbnail_data_url(const core::image_codec::RgbaImage& picture) {
  if (picture.width == 0 || picture.height == 0 ||
      picture.rgba.size() != std::size_t{picture.width} * picture.height * 4) {
    return std::nullopt;
  }
  // Opaque and small: RGB on the calling thread, no worker threads to start.
  std::vector<std::uint8_t> png;
  if (!core::image_codec::encode_png_into(picture.rgba.data(), picture.width, picture.height,
                                    {core::image_codec::PngColour::Rgb, 1}, png)) {
    return std::nullopt;
  }
  return core::image_data::png_data_url(png);
}

std::optional<std::string> stitched_thumbnail(const StitchedImage& image) {
  auto picture = downscale_rgba(image.pixels.data(), image.pixels.size(), image.width, image.height());
  if (!picture) return std::nullopt;
  return encode_thumbnail_data_url(*picture);
}

namespace {

// width × 4 × height in 32 bits, as the delivered image keeps its sizes.
std::optional<std::uint32_t> image_bytes32(std::uint64_t width, std::uint64_t height) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t bytes = 0;
  if (width > kMax || height > kMax) return std::nullopt;
  if (__builtin_mul_overflow(static_cast<std::uint32_t>(width), std::uint32_t{4}, &bytes) ||
      __builtin_mul_overflow(bytes, static_cast<std::uint32_t>(height), &bytes)) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

ScrollDelivery prepare_scroll_delivery(ScrollResult result) {
  ScrollDelivery delivery;
  delivery.frames = result.frames;
  delivery.width = result.width;
  delivery.height = result.height;
  delivery.reason = result.reason;
  if (auto picture = downscale_rgba(result.rgba.data(), result.rgba.size(), result.width, result.height)) {
    delivery.thumbnail = encode_thumbnail_data_url(*picture);
  }
  const auto bytes = image_bytes32(result.width, result.height);
  if (!bytes || *bytes > result.rgba.size()) return delivery;
  // Only whole rows belong to the image.
  result.rgba.resize(*bytes);
  delivery.done_image = core::image_codec::RgbaImage{static_cast<std::uint32_t>(result.width),
                                               static_cast<std::uint32_t>(result.height), std::move(result.rgba)};
  return delivery;
}

}  // namespace tarvio::scroll
