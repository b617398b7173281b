// SPDX-License-Identifier: MIT
#include "updater_http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <strings.h>

#include <memory>
#include <mutex>

#include "platform/updater.hpp"

namespace platform {
namespace {

// Fetches a URL with one blocking curl transfer and streams the body to the caller's sink.
// check_update_url decides whether the URL may be used at all; then on_header waits for the final
// response of a redirect chain and on_write passes on what follows. The two callbacks share a
// Transfer. To end the transfer early they store the reason in `stop` and return 0, and get
// reports that reason ahead of curl's own error.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

bool is_loopback_host(const std::string& host) {
  if (strcasecmp(host.c_str(), "localhost") == 0 || host == "[::1]") return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace

Result<void> check_update_url(const std::string& url, bool allow_loopback_http) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
  CurlText scheme;
  CurlText host;
  // No flags are passed, so curl neither guesses nor fills in a scheme, and a bare "host/path" is
  // refused. The texts are read only after all three calls have succeeded.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK) {
    return fail(ErrorCode::InvalidArgument, "update URL is not a URL: " + url);
  }
  const std::string_view s = scheme.text;
  if (s == "https") return {};
  if (s == "http" && allow_loopback_http && is_loopback_host(host.text)) return {};
  return fail(ErrorCode::InvalidArgument, "update URL must use https: " + url);
}

}  // namespace platform

namespace platform::updater_http {
namespace {

struct Transfer {
  CURL* curl = nullptr;
  const GetOptions* options = nullptr;
  const Sink* sink = nullptr;
  // Belongs to the header block being read; each new status line clears it.
  bool location_seen = false;
  // Set at the end of the final response's headers, whatever its status; until then on_write drops
  // body data.
  bool began = false;
  long status = 0;
  std::uint64_t received = 0;
  std::optional<Error> stop;
};

// call_once makes simultaneous first transfers wait until the global setup is finished.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header blocks arrive for every response of a redirect chain; the blank
// line that ends a block tells whether it is the final response.
bool final_response_begins(Transfer& t, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    t.location_seen = false;
    return false;
  }
  // The line is not null-terminated, so its length is checked before nine characters are compared.
  if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) t.location_seen = true;
  if (line != "\r\n" && line != "\n") return false;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
  if (t.status >= 100 && t.status < 200) return false;
  // A 302 with a Location is followed, so another block is awaited. A 304 without one is final,
  // and on_header then fails it for not being 200.
  return !(t.status >= 300 && t.status < 400 && t.location_seen);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!final_response_begins(t, std::string_view(data, n))) return n;
  t.began = true;
  if (t.status != 200) {
    t.stop = Error{ErrorCode::Failed, fmt::format("answered HTTP {}", t.status)};
    return 0;
  }
  // Stays -1 when the response announces no length; the sink then gets nullopt, and only the count
  // in on_write enforces the cap.
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0 && static_cast<std::uint64_t>(length) > t.options->max_bytes) {
    t.stop = Error{ErrorCode::Failed, fmt::format("is larger than {} bytes", t.options->max_bytes)};
    return 0;
  }
  t.sink->on_start(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  return n;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t.began) return n;  // body of a followed redirect
  t.received += n;
  // Checked before the piece is handed over, so the sink never receives more than max_bytes. With
  // the default of 0 the first nonempty piece is already too much.
  if (t.received > t.options->max_bytes) {
    t.stop = Error{ErrorCode::Failed, fmt::format("is larger than {} bytes", t.options->max_bytes)};
    return 0;
  }
  if (!t.sink->on_body(std::string_view(data, n))) {
    t.stop = Error{ErrorCode::Io, "could not be stored"};
    return 0;
  }
  return n;
}

// curl copies the string options but keeps the pointers to `t` and error_buffer, so both must stay
// valid while the transfer runs.
void configure(CURL* curl, const std::string& url, Transfer& t, char* error_buffer) {
  const GetOptions& o = *t.options;
  const char* protocols = o.allow_loopback_http ? "http,https" : "https";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps curl from using signals for timeouts, which would affect the whole process when
  // transfers run on several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, o.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // A redirect may not leave https, even from a loopback test feed.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, o.connect_timeout_s);
  // There is no limit on the total time, so a large download may take as long as it needs while it
  // stays above this floor.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, o.floor_bytes_per_s);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, o.floor_window_s);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
}

}  // namespace

Result<void> get(const std::string& url, const GetOptions& options, const Sink& sink) {
  if (auto allowed = check_update_url(url, options.allow_loopback_http); !allowed) return allowed;
  global_init();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail(ErrorCode::Failed, "curl_easy_init failed");
  Transfer t;
  t.curl = curl.get();
  t.options = &options;
  t.sink = &sink;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  configure(curl.get(), url, t, error_buffer);
  const CURLcode code = curl_easy_perform(curl.get());
  if (t.stop) return fail(t.stop->code, url + " " + t.stop->message);
  if (code != CURLE_OK) {
    // The buffer holds the more specific message, but curl may leave it empty.
    return fail(ErrorCode::Io, url + ": " + (error_buffer[0] ? error_buffer : curl_easy_strerror(code)));
  }
  if (!t.began) return fail(ErrorCode::Io, url + ": no response");
  return {};
}

}  // namespace platform::updater_http
