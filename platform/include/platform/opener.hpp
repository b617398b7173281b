// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// Opens a link with the user's default handler (browser, mail program). The
// link goes to the handler as one argument; nothing is run through a shell.
// Any thread.
class Opener {
 public:
  virtual ~Opener() = default;
  // The error message is the handler lookup's or launcher's own text.
  virtual Result<void> open_url(std::string_view url) = 0;
};

// Real build: GIO's default handler for the URI's scheme. Fake build: records
// nothing and succeeds (callers' tests bring their own recording Opener).
std::unique_ptr<Opener> create_opener();

}  // namespace platform
