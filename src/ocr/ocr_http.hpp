// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

// A blocking, streaming HTTP GET for model downloads (libcurl). Runs on the
// calling thread; every call has its own client and connection.
namespace tarvio::ocr::http {

struct Response {
  long status = 0;
  // The exact body length the response states, when it states one.
  std::optional<std::uint64_t> content_length;
};

struct GetHandler {
  // Called once, when the headers of the final response (after redirects)
  // are in. Returning false stops the transfer.
  std::function<bool(const Response&)> on_response;
  // Called for each body piece, at most 8,192 bytes. Returning false stops.
  std::function<bool(std::span<const char>)> on_body;
};

// A transfer slower than floor_bytes_per_s for floor_window_s seconds on
// end, waiting for the response included, ends as a Request or Body
// failure: a server that drips (or stalls) never keeps a download for ever.
inline constexpr long kFloorBytesPerSecond = 1024;
inline constexpr long kFloorWindowSeconds = 30;

struct ClientOptions {
  std::string user_agent;
  long connect_timeout_s = 30;
  long floor_bytes_per_s = kFloorBytesPerSecond;
  long floor_window_s = kFloorWindowSeconds;
};

enum class GetFailure {
  Client,   // the client could not be built
  Request,  // no usable response: bad URL, no connection, time-out, redirect loop
  Body,     // the body broke off after the response began
  Stopped,  // a handler returned false
};

struct GetError {
  GetFailure failure;
  std::string message;
};

std::expected<void, GetError> get(const std::string& url, const ClientOptions& options,
                                  const GetHandler& handler);

// "404 Not Found"; unknown codes read "<unknown status code>".
std::string status_text(long status);

}  // namespace tarvio::ocr::http
