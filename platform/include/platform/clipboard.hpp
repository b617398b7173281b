// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// The system clipboard. Writes hand the data to a service that answers other
// programs' requests on its own thread for as long as we own the clipboard, so
// any thread may write without waiting for the main loop. Reads wait for the
// owner's answer (bounded), also without the main loop.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  virtual Result<void> write_png(std::vector<std::uint8_t> png) = 0;
  virtual Result<void> write_text(std::string text) = 0;
  // Takes the clipboard with nothing on it: readers then find no image and
  // no text.
  virtual Result<void> clear() { return fail(ErrorCode::Unavailable, "clearing the clipboard is not supported"); }

  // nullopt when the clipboard holds no data of that kind.
  virtual Result<std::optional<std::vector<std::uint8_t>>> read_png() = 0;
  virtual Result<std::optional<std::string>> read_text() = 0;
  // The "file://" URIs of a copied file list.
  virtual Result<std::optional<std::vector<std::string>>> read_uri_list() = 0;

  // For a process about to exit: when we own the clipboard, a small child
  // process takes over the data and serves it until another program takes the
  // clipboard or max_time ends. Answers whether a child was started.
  virtual Result<bool> hand_off_before_exit(std::chrono::seconds max_time) = 0;
};

std::unique_ptr<Clipboard> create_clipboard();

}  // namespace platform
