// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// The desktop keyring's refusals, named by the code words the pages turn into
// a sentence in the user's language: its prompt was cancelled (Cancelled), it
// stayed locked (Locked), no keyring service answers (Unavailable). Nothing
// for any other failure. Only for errors of the credential store and the user
// data protection, whose codes mean exactly these. Any thread.
inline std::optional<std::string_view> keyring_refusal_code(const Error& error) {
  switch (error.code) {
    case ErrorCode::Cancelled: return "keyring_cancelled";
    case ErrorCode::Locked: return "keyring_locked";
    case ErrorCode::Unavailable: return "keyring_unavailable";
    default: return std::nullopt;
  }
}

// "<code>: <message>" for a refusal, the message alone for anything else: the
// text a command answers, so the page can tell the refusals apart.
inline std::string keyring_error_text(const Error& error) {
  auto code = keyring_refusal_code(error);
  return code ? std::string(*code) + ": " + error.message : error.message;
}

}  // namespace platform
