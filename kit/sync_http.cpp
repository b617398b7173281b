// SPDX-License-Identifier: MIT
#include "velmora/sync_http.hpp"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace velmora::sync_http {
namespace {

// Sends single HTTP requests through one reused libcurl handle. Client::send sets all options
// anew, points the callbacks at a Transfer on its stack and blocks until the transfer ends. A
// transport failure becomes an error text, while any HTTP answer, even 404 or 500, is returned as
// a Response whose status the caller must check.
struct UploadCursor {
  std::span<const std::uint8_t> rest;
};

struct Transfer {
  UploadCursor upload;
  std::string* body = nullptr;  // null: the answer's body is discarded
  const std::atomic<bool>* abort = nullptr;
};

// Copies as much as fits and moves the cursor on. With 10 bytes left and room for 8 it gives 8,
// then 2, then 0, which libcurl takes as the end of the body.
size_t read_body(char* buffer, size_t size, size_t count, void* user) {
  auto* cursor = static_cast<UploadCursor*>(user);
  size_t take = std::min(size * count, cursor->rest.size());
  std::memcpy(buffer, cursor->rest.data(), take);
  cursor->rest = cursor->rest.subspan(take);
  return take;
}

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->body) transfer->body->append(data, size * count);
  // Reports everything as consumed even when the body is discarded, because libcurl treats a
  // smaller count as a write error.
  return size * count;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  // A nonzero result makes libcurl abort the transfer, so setting the flag ends a request already
  // under way.
  return transfer->abort && transfer->abort->load() ? 1 : 0;
}

void init_curl_once() {
  static std::once_flag once;
  // Global setup must not run in several threads at once, and clients may be created from
  // different ones.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

curl_slist* header_list(const std::vector<std::string>& headers) {
  curl_slist* list = nullptr;
  for (const auto& line : headers) list = curl_slist_append(list, line.c_str());
  // An empty value removes the header curl would add for larger uploads.
  return curl_slist_append(list, "Expect:");
}

}  // namespace

std::expected<std::unique_ptr<Client>, std::string> Client::create(std::chrono::milliseconds timeout,
                                                                   const std::atomic<bool>* abort) {
  init_curl_once();
  CURL* handle = curl_easy_init();
  if (!handle) return std::unexpected("curl_easy_init failed");
  return std::unique_ptr<Client>(new Client(handle, timeout, abort));
}

Client::~Client() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

std::expected<Response, std::string> Client::send(const Request& request) {
  CURL* curl = static_cast<CURL*>(handle_);
  curl_easy_reset(curl);  // keeps the connection cache
  char error_text[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.upload.rest = request.body;
  transfer.abort = abort_;
  Response response;
  if (request.read_body) transfer.body = &response.body;

  std::string method(request.method);
  curl_slist* headers = header_list(request.headers);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  // Keeps libcurl from using signals for timeouts, which would be unsuitable in a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  // Tests has_body and not the size, so an empty body is still sent as an upload of length 0.
  if (request.has_body) {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_body);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer.upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  // UPLOAD already makes the request a PUT; other methods, and a PUT without a body, need their
  // name set here.
  if (method != "PUT" || !request.has_body) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());

  CURLcode code = curl_easy_perform(curl);
  // libcurl does not copy the list, so it can be freed only after the transfer.
  curl_slist_free_all(headers);
  if (code != CURLE_OK) {
    // The buffer stays empty when libcurl has no detail to give; the general text for the code is
    // used then.
    std::string text = error_text[0] ? error_text : curl_easy_strerror(code);
    return std::unexpected(std::move(text));
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  // Body text of an unsuccessful answer is dropped, so callers cannot mistake an error page for
  // content.
  if (response.status < 200 || response.status > 299) response.body.clear();
  return response;
}

}  // namespace velmora::sync_http
