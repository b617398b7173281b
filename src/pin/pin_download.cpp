// SPDX-License-Identifier: MIT
#include "pin/pin_download.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/image_file.hpp"

namespace tarvio::pin::host {
namespace {

// Downloads an image over HTTP or HTTPS with libcurl and returns its decoded pixels or a single
// error. The URL is parsed once, and the handle that passed the scheme check is the one the
// transfer uses. While curl runs, the header and body callbacks share one Transfer: they gather
// the body, enforce the size limit and note why they stopped. The finished body is then identified
// from its bytes and decoded.
struct UrlHandle {
  CURLU* url = curl_url();
  // curl_url_cleanup accepts null, so a failed curl_url() needs no test here; parse_scheme makes
  // it before use.
  ~UrlHandle() { curl_url_cleanup(url); }
};

struct EasyHandle {
  CURL* curl = curl_easy_init();
  ~EasyHandle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

// What the callbacks found; the first failure they flag ends the transfer.
struct Transfer {
  // The callbacks get only the user pointer, so on_header needs the handle here to ask for the
  // status and the declared length.
  CURL* curl = nullptr;
  const DownloadLimits* limits = nullptr;
  std::vector<std::uint8_t> body;
  // Set just before a callback returns 0, so fetch can tell a deliberate stop from a network
  // failure.
  std::optional<DownloadError> failure;
};

bool success_status(long status) { return status >= 200 && status <= 299; }

// At the end of each response's headers: a final status outside 2xx, or a
// declared body beyond the limit, stops the transfer before its body is read.
// Redirects pass: curl follows them (a 3xx it cannot follow is checked once
// the transfer has ended).
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // curl hands over one header line per call, and the blank line "\r\n", of length 2, closes the
  // block. Returning the full length accepts a line; returning less aborts the transfer.
  const bool end_of_headers = length <= 2 && (length == 0 || data[0] == '\r' || data[0] == '\n');
  if (!end_of_headers) return length;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 300 && status <= 399) return length;
  if (status < 200) return length;  // 1xx interim answers come before the real one
  if (!success_status(status)) {
    t->failure = DownloadError::HttpError;
    return 0;
  }
  // Stays at -1 when the server declares no length; the limit is then enforced by on_body alone.
  curl_off_t declared = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  // The test for a positive value comes first, since -1 cast to unsigned would exceed any limit.
  if (declared > 0 && static_cast<std::uint64_t>(declared) > t->limits->max_body_bytes) {
    t->failure = DownloadError::ResponseTooLarge;
    return 0;
  }
  // The reservation cannot exceed max_body_bytes, which was checked just above.
  if (declared > 0) t->body.reserve(static_cast<std::size_t>(declared));
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Checked before the bytes are added, so the body never grows past the limit. With a limit of 10
  // and 8 bytes held, a chunk of 2 fits and a chunk of 3 is refused.
  if (t->body.size() + length > t->limits->max_body_bytes) {
    t->failure = DownloadError::ResponseTooLarge;
    return 0;
  }
  t->body.insert(t->body.end(), data, data + length);
  return length;
}

// The scheme of an absolute URL, lower case; none when the text does not
// parse as one.
std::optional<std::string> parse_scheme(UrlHandle& parsed, std::string_view url) {
  if (parsed.url == nullptr) return std::nullopt;
  // curl needs a terminated string, which a string_view does not promise.
  const std::string text(url);
  // The flag lets schemes unknown to curl parse, so they are reported as unsupported and not as an
  // invalid URL. Text without a scheme, such as "example.com/a.png", fails here.
  if (curl_url_set(parsed.url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* scheme = nullptr;
  if (curl_url_get(parsed.url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr) return std::nullopt;
  std::string out(scheme);
  // The string belongs to curl's allocator, so it is copied and then released with curl_free.
  curl_free(scheme);
  return out;
}

std::expected<std::vector<std::uint8_t>, DownloadError> fetch(UrlHandle& parsed, const DownloadLimits& limits) {
  EasyHandle easy;
  if (easy.curl == nullptr) return std::unexpected(DownloadError::NetworkError);
  Transfer t{easy.curl, &limits, {}, std::nullopt};
  CURL* curl = easy.curl;
  // curl reads this handle during the transfer, so the caller keeps it alive until fetch returns.
  curl_easy_setopt(curl, CURLOPT_CURLU, parsed.url);
  // Keeps curl from using signals for timeouts, which would be unsafe in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirect targets never pass the scheme check in download_image, so the same restriction is set
  // here.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.max_redirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Covers the whole transfer, redirects included; running out of time ends as NetworkError.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_time.count()));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  const CURLcode code = curl_easy_perform(curl);
  // Tested before the curl code, because a stop by a callback also makes curl_easy_perform fail
  // and would be reported as NetworkError.
  if (t.failure) return std::unexpected(*t.failure);
  if (code != CURLE_OK) return std::unexpected(DownloadError::NetworkError);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Catches what on_header let through, such as a 304 or a redirect without a Location, which curl
  // finishes without an error.
  if (!success_status(status)) return std::unexpected(DownloadError::HttpError);
  return std::move(t.body);
}

}  // namespace

std::string_view download_error_code(DownloadError error) {
  switch (error) {
    case DownloadError::InvalidUrl: return "invalid-url";
    case DownloadError::UnsupportedProtocol: return "unsupported-protocol";
    case DownloadError::UrlTooLong: return "url-too-long";
    case DownloadError::NetworkError: return "network-error";
    case DownloadError::HttpError: return "http-error";
    case DownloadError::ResponseTooLarge: return "response-too-large";
    case DownloadError::InvalidImage: return "invalid-image";
  }
  // Reached only by a value outside the cases above.
  return "network-error";
}

std::expected<core::image_codec::RgbaImage, DownloadError> download_image(std::string_view url,
                                                                          const DownloadLimits& limits) {
  UrlHandle parsed;
  auto scheme = parse_scheme(parsed, url);
  if (!scheme) return std::unexpected(DownloadError::InvalidUrl);
  if (*scheme != "http" && *scheme != "https") return std::unexpected(DownloadError::UnsupportedProtocol);
  // Checked after the scheme, so an overlong ftp URL is reported as unsupported. All three checks
  // come before any network access.
  if (url.size() > limits.max_url_bytes) return std::unexpected(DownloadError::UrlTooLong);
  auto body = fetch(parsed, limits);
  if (!body) return std::unexpected(body.error());
  // The format is judged by the content, so a wrong Content-Type or file extension has no effect.
  const auto format = core::image_file::sniff_format(body->data(), body->size());
  if (!format) return std::unexpected(DownloadError::InvalidImage);
  auto image = core::image_file::decode_image(body->data(), body->size(), *format);
  if (!image) return std::unexpected(DownloadError::InvalidImage);
  return std::move(*image);
}

}  // namespace tarvio::pin::host
