// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/system_ocr.hpp"

namespace platform::fake {

// A system recognizer that answers a set page (or error) and records what it
// was asked. Any thread.
class FakeSystemOcr final : public SystemOcr {
 public:
  std::vector<std::string> languages = {"eng"};
  Result<SystemOcrPage> answer = SystemOcrPage{};

  std::vector<std::string> installed_languages() override { return languages; }

  Result<SystemOcrPage> recognize(const GreyImage& image, const SystemOcrRequest& request) override {
    std::lock_guard lock(mutex_);
    images.push_back(image);
    requests.push_back(request);
    return answer;
  }

  std::vector<GreyImage> images;
  std::vector<SystemOcrRequest> requests;

 private:
  std::mutex mutex_;
};

}  // namespace platform::fake
