// SPDX-License-Identifier: MIT
#include "scroll/stitch_delivery.hpp"

#include <malloc.h>

#include <chrono>
#include <limits>
#include <utility>

#include "core/image_data.hpp"
#include "scroll/scroll_session.hpp"
#include "velmora/logging.hpp"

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
  if (!bytes || *bytes > result.rgba.size()) {
    delivery.error = kInvalidFrameError;
    return delivery;
  }
  // Only whole rows belong to the image.
  result.rgba.resize(*bytes);
  core::image_codec::RgbaImage picture{static_cast<std::uint32_t>(result.width),
                                       static_cast<std::uint32_t>(result.height), std::move(result.rgba)};
  const auto started = std::chrono::steady_clock::now();
  auto png = core::image_data::encode_png(picture);
  // Until Copy or Save the PNG alone waits: the pixels (113 MB for a
  // 1,880 × 15,000 capture) and what the encoder's threads took go back to
  // the system now.
  picture.rgba = {};
  malloc_trim(0);
  if (!png) {
    velmora::logging::error(kTarget, "scroll result: encode failed");
    delivery.error = kEncodeFailedError;
    return delivery;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  velmora::logging::info(kTarget, "scroll result: coded",
                         {{"png_bytes", png->size()}, {"ms", took.count()}, {"height", result.height}});
  png->shrink_to_fit();
  delivery.done_image = core::EncodedImage{picture.width, picture.height, std::move(*png)};
  return delivery;
}

}  // namespace tarvio::scroll
