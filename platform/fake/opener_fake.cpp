// SPDX-License-Identifier: MIT
// The fake build opens nothing: unit tests must never start a browser.

#include "platform/opener.hpp"

namespace platform {
namespace {

class NullOpener final : public Opener {
 public:
  Result<void> open_url(std::string_view) override { return {}; }
};

}  // namespace

std::unique_ptr<Opener> create_opener() { return std::make_unique<NullOpener>(); }

}  // namespace platform
