// SPDX-License-Identifier: MIT
#include "ocr/ocr_http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

namespace tarvio::ocr::http {
namespace {

// Performs one blocking GET through libcurl and streams the body to the caller's handler. The
// entry point builds a fresh easy handle, points its header and write callbacks at one stack-held
// state record, and blocks until the transfer ends. The header callback decides which response of
// a redirect chain is the final one and announces it; the write callback drops body bytes until
// that has happened, then hands them on in bounded pieces. Flags left in the shared record then
// decide how curl's result code is reported. A separate table lookup turns status codes into text.
constexpr std::size_t kPiece = 8192;
// One more redirect than this makes curl fail. The last redirect still carried a Location header,
// so no response was announced and the caller gets a Request failure.
constexpr long kMaxRedirects = 10;

// State shared by the two callbacks during one transfer. It lives in the frame of get, so it stays
// valid for as long as curl_easy_perform can call back.
struct Transfer {
  CURL* curl = nullptr;
  // Borrowed from the caller. Its two functions are called without a check for being empty, so
  // both must be set.
  const GetHandler* handler = nullptr;
  // Covers the current header block only; each new status line clears it.
  bool location_seen = false;
  // Set once a response counts as final. It opens the way for body bytes and later separates a
  // Body failure from a Request failure.
  bool began = false;
  // Records that the handler ended the transfer, which curl's result code alone cannot tell.
  bool stopped = false;
};

bool is_status_line(std::string_view line) { return line.starts_with("HTTP/"); }

// Headers arrive for every response of a redirect chain; the blank line that
// ends a block is where we learn whether this is the final response.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (is_status_line(line)) {
    // With a 302 followed by a 300 that has no Location, a flag left over from the first block
    // would make the 300 look like another hop, and its body would be dropped.
    t->location_seen = false;
    return n;
  }
  // The line is not null-terminated, so the size test must come first: the comparison reads nine
  // characters, the length of "location:". Header names are case-insensitive.
  if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) t->location_seen = true;
  if (line != "\r\n" && line != "\n") return n;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // After a 100 Continue, for example, another header block follows with the real status, so
  // nothing is announced yet.
  if (status < 200 && status >= 100) return n;                      // interim response
  if (status >= 300 && status < 400 && t->location_seen) return n;  // followed
  // Curl reports -1 when the length is unknown. Only a positive length is passed on, so a length
  // of zero also reaches the handler as nullopt.
  curl_off_t length = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  Response response{status, length > 0 ? std::optional<std::uint64_t>(length) : std::nullopt};
  // Set before the handler runs. Error statuses come this way too: a 404 is announced like a 200,
  // and it is for the handler to refuse it.
  t->began = true;
  if (!t->handler->on_response(response)) {
    t->stopped = true;
    // Returning fewer bytes than were given makes curl abort the transfer with a write error.
    return 0;
  }
  return n;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->began) return n;  // body of a redirect response
  // Curl's chunk size is not relied on: 20,000 bytes go out as pieces of 8,192, 8,192 and 3,616.
  // The span points into curl's buffer, so the handler must copy what it wants to keep.
  for (std::size_t at = 0; at < n; at += kPiece) {
    if (!t->handler->on_body(std::span<const char>(data + at, std::min(kPiece, n - at)))) {
      t->stopped = true;
      return 0;
    }
  }
  return n;
}

// Global initialisation must not race between threads making their first request, hence the once
// flag.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Curl copies the URL and user agent strings but keeps the raw pointers to the transfer record and
// error buffer, so those two must outlive the perform call. Numeric options go through varargs and
// must be of type long.
void configure(CURL* curl, const std::string& url, const ClientOptions& o, Transfer& t,
               char* error_buffer) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps curl from using signals for its time-outs, which matters when calls run on several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, o.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Redirect targets get the same limit as the first URL, so a server cannot send the transfer on
  // to another scheme such as file.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, o.connect_timeout_s);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, o.floor_bytes_per_s);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, o.floor_window_s);
  // A requested size only; the write callback does its own splitting.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kPiece));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
}

}  // namespace

std::expected<void, GetError> get(const std::string& url, const ClientOptions& options,
                                  const GetHandler& handler) {
  global_init();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    return std::unexpected(GetError{GetFailure::Client, "curl_easy_init failed"});
  }
  // Frees the handle on every return path below.
  std::unique_ptr<CURL, void (*)(CURL*)> owner(curl, curl_easy_cleanup);
  Transfer t{curl, &handler};
  char error_buffer[CURL_ERROR_SIZE] = {0};
  configure(curl, url, options, t, error_buffer);
  const CURLcode code = curl_easy_perform(curl);
  // Must be tested before the curl code: a handler's stop also surfaces as a write error and would
  // otherwise be reported as a Body failure.
  if (t.stopped) return std::unexpected(GetError{GetFailure::Stopped, {}});
  if (code != CURLE_OK) {
    // The buffer holds the more specific text but may stay empty, in which case the generic text
    // for the code is used.
    std::string message = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    return std::unexpected(GetError{t.began ? GetFailure::Body : GetFailure::Request, message});
  }
  // Curl reported success, yet no header block was accepted as final, so the handler was never
  // called.
  if (!t.began) {
    return std::unexpected(GetError{GetFailure::Request, "no response"});
  }
  return {};
}

std::string status_text(long status) {
  static const std::pair<long, const char*> kReasons[] = {{100, "Continue"},
                                                          {101, "Switching Protocols"},
                                                          {200, "OK"},
                                                          {201, "Created"},
                                                          {202, "Accepted"},
                                                          {203, "Non Authoritative Information"},
                                                          {204, "No Content"},
                                                          {205, "Reset Content"},
                                                          {206, "Partial Content"},
                                                          {300, "Multiple Choices"},
                                                          {301, "Moved Permanently"},
                                                          {302, "Found"},
                                                          {303, "See Other"},
                                                          {304, "Not Modified"},
                                                          {305, "Use Proxy"},
                                                          {307, "Temporary Redirect"},
                                                          {308, "Permanent Redirect"},
                                                          {400, "Bad Request"},
                                                          {401, "Unauthorized"},
                                                          {402, "Payment Required"},
                                                          {403, "Forbidden"},
                                                          {404, "Not Found"},
                                                          {405, "Method Not Allowed"},
                                                          {406, "Not Acceptable"},
                                                          {407, "Proxy Authentication Required"},
                                                          {408, "Request Timeout"},
                                                          {409, "Conflict"},
                                                          {410, "Gone"},
                                                          {411, "Length Required"},
                                                          {412, "Precondition Failed"},
                                                          {413, "Payload Too Large"},
                                                          {414, "URI Too Long"},
                                                          {415, "Unsupported Media Type"},
                                                          {416, "Range Not Satisfiable"},
                                                          {417, "Expectation Failed"},
                                                          {418, "I'm a teapot"},
                                                          {421, "Misdirected Request"},
                                                          {422, "Unprocessable Entity"},
                                                          {423, "Locked"},
                                                          {424, "Failed Dependency"},
                                                          {426, "Upgrade Required"},
                                                          {428, "Precondition Required"},
                                                          {429, "Too Many Requests"},
                                                          {431, "Request Header Fields Too Large"},
                                                          {451, "Unavailable For Legal Reasons"},
                                                          {500, "Internal Server Error"},
                                                          {501, "Not Implemented"},
                                                          {502, "Bad Gateway"},
                                                          {503, "Service Unavailable"},
                                                          {504, "Gateway Timeout"},
                                                          {505, "HTTP Version Not Supported"},
                                                          {506, "Variant Also Negotiates"},
                                                          {507, "Insufficient Storage"},
                                                          {508, "Loop Detected"},
                                                          {510, "Not Extended"},
                                                          {511, "Network Authentication Required"}};
  // A linear scan, so the order of the table does not matter. 404 gives "404 Not Found", while
  // 299, which has no entry, falls through to "299 <unknown status code>".
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return fmt::format("{} {}", status, reason);
  }
  return fmt::format("{} <unknown status code>", status);
}

}  // namespace tarvio::ocr::http
