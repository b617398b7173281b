// SPDX-License-Identifier: MIT
#pragma once
// Fetching a picture for a pin over HTTP or HTTPS: one GET with redirects
// (http and https only, at most 10), TLS verified, 10 seconds in all, a body
// of at most 20 MiB, decoded by what the bytes are. Every check has its own
// failure. Blocking: a worker thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string_view>

#include "core/image_codec.hpp"

namespace tarvio::pin::host {

enum class DownloadError {
  InvalidUrl,
  UnsupportedProtocol,
  UrlTooLong,
  NetworkError,
  HttpError,
  ResponseTooLarge,
  InvalidImage,
};

// "invalid-url", "unsupported-protocol", … as the test record carries them.
std::string_view download_error_code(DownloadError error);

struct DownloadLimits {
  std::size_t max_url_bytes = 2048;
  std::uint64_t max_body_bytes = 20971520;
  std::chrono::milliseconds total_time{10000};
  long max_redirects = 10;
};

// Checks in this order: the URL parses as absolute, its scheme is http or
// https, it is at most 2,048 bytes; then the request, the final status
// (200..299), the declared length, the streamed length, the decoding.
std::expected<core::image_codec::RgbaImage, DownloadError> download_image(std::string_view url,
                                                                          const DownloadLimits& limits = {});

}  // namespace tarvio::pin::host
