// SPDX-License-Identifier: MIT
// The hand-over text shared by the real single instance and its double.

#include "platform/single_instance.hpp"

#include <system_error>

namespace platform {
HandOver hand_over_of_this_process(std::vector<std::string> argv) {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  if (ec || !is_valid_utf8(cwd)) cwd.clear();
  return HandOver{std::move(cwd), std::move(argv)};
}

std::string encode_hand_over(const HandOver& message) {
  std::string text = message.cwd;
  for (const auto& arg : message.argv) {
    text += '|';
    text += arg;
  }
  text += '\0';
  return text;
}

HandOver decode_hand_over(std::string_view bytes) {
  if (const auto nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  const std::string text = utf8_lossy(bytes);
  HandOver out;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const auto bar = text.find('|', start);
    std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (first) {
      out.cwd = std::move(piece);
      first = false;
    } else {
      out.argv.push_back(std::move(piece));
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

}  // namespace platform
