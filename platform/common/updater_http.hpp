// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

// The updater's HTTP GET (libcurl): certificate checks on, http(s) only,
// redirects only to https, a byte cap. Runs on the calling thread; every call
// has its own client.
namespace platform::updater_http {

struct GetOptions {
  bool allow_loopback_http = false;
  std::string user_agent;
  long connect_timeout_s = 30;
  // Slower than this for floor_window_s seconds on end (waiting for the
  // answer included) ends the transfer with an Io error.
  long floor_bytes_per_s = 1024;
  long floor_window_s = 30;
  std::uint64_t max_bytes = 0;
};

struct Sink {
  // Once, when a 200 response begins; with the length it announces.
  std::function<void(std::optional<std::uint64_t> content_length)> on_start;
  // Each body piece. Returning false stops the transfer with an Io error.
  std::function<bool(std::string_view piece)> on_body;
};

// Errors: InvalidArgument for a refused URL, Failed for a status other than
// 200 or a body beyond max_bytes, Io for a broken transfer or a sink refusal.
Result<void> get(const std::string& url, const GetOptions& options, const Sink& sink);

}  // namespace platform::updater_http
