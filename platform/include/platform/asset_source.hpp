// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// One answer of the application's asset protocol.
struct AssetResponse {
  int status = 200;
  std::string mime_type;
  std::string body;
  // Served instead of body when set, without a copy: large pictures the
  // program already holds (a frozen screen's PNG).
  std::shared_ptr<const std::string> shared_body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set when the answer is not there yet (a picture still being made): the
  // scheme handler keeps the request and calls this once with the function
  // that sends the answer, which may be called on any thread, once. The
  // other fields are then not read.
  std::function<void(std::function<void(AssetResponse)> send)> answer_later;
};

// Resolves request paths of the asset scheme ("/overlay/index.html?displayId=2")
// to responses: the embedded pages in the application, a folder in tests.
// Called on the main thread by the scheme handler; implementations must not
// block on other threads (an answer that needs them is sent later instead).
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual AssetResponse resolve(std::string_view request_path) = 0;
};

}  // namespace platform
