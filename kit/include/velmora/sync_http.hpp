// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A small blocking HTTP client on libcurl for the WebDAV target: one easy
// handle, so connections are reused between the requests of one target.
// Redirects are not followed; only http and https are spoken; the caller's
// headers are sent as given and curl adds only Host, Content-Length and its
// default "Accept: */*" (never "Expect: 100-continue" nor a content type).
// One thread at a time.
namespace velmora::sync_http {

struct Response {
  long status = 0;
  std::string body;  // only read when asked for and the status is 2xx
};

struct Request {
  std::string_view method;
  const std::string& url;
  const std::vector<std::string>& headers;  // full header lines
  std::span<const std::uint8_t> body = {};  // sent with its length when has_body
  bool has_body = false;
  bool read_body = false;
};

class Client {
 public:
  // timeout bounds each request from connecting until the answer is read.
  // abort, when given, ends a running request as soon as it turns true.
  static std::expected<std::unique_ptr<Client>, std::string> create(std::chrono::milliseconds timeout,
                                                                    const std::atomic<bool>* abort);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // No answer (connection, name resolution, TLS, time-out): the client's text.
  std::expected<Response, std::string> send(const Request& request);

 private:
  Client(void* handle, std::chrono::milliseconds timeout, const std::atomic<bool>* abort)
      : handle_(handle), timeout_(timeout), abort_(abort) {}

  void* handle_;
  std::chrono::milliseconds timeout_;
  const std::atomic<bool>* abort_;
};

}  // namespace velmora::sync_http
