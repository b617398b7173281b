// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <string>

namespace platform {

// The one error shape across module edges: a kind for code that branches on it
// and a message for logs, replies and the console.
enum class ErrorCode {
  Failed,
  InvalidArgument,
  NotFound,
  Io,
  Unavailable,
  Cancelled,
  Timeout,
  Locked,  // a store that stays locked (its unlock prompt was dismissed)
};

struct Error {
  ErrorCode code = ErrorCode::Failed;
  std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorCode code, std::string message) {
  return std::unexpected(Error{code, std::move(message)});
}

}  // namespace platform
