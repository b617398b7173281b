// SPDX-License-Identifier: MIT
// The hand-over items shared by the real single instance and its double.

#include "platform/single_instance.hpp"

#include <system_error>

namespace platform {
namespace {

void put_item(std::string& out, std::string_view item) {
  const auto size = static_cast<std::uint32_t>(item.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xFF);
  out += item;
}

// The next item at the front of `bytes`, which it then leaves; nothing when
// the length or the bytes it announces are not all there.
std::optional<std::string> take_item(std::string_view& bytes) {
  if (bytes.size() < 4) return std::nullopt;
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  bytes.remove_prefix(4);
  if (size > bytes.size()) return std::nullopt;
  std::string item = utf8_lossy(bytes.substr(0, size));
  bytes.remove_prefix(size);
  return item;
}

}  // namespace

HandOver hand_over_of_this_process(std::vector<std::string> argv) {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  if (ec || !is_valid_utf8(cwd)) cwd.clear();
  return HandOver{std::move(cwd), std::move(argv)};
}

std::string encode_hand_over(const HandOver& message) {
  std::string out;
  put_item(out, message.cwd);
  for (const auto& arg : message.argv) put_item(out, arg);
  return out;
}

std::optional<HandOver> decode_hand_over(std::string_view bytes) {
  HandOver out;
  auto cwd = take_item(bytes);
  if (!cwd) return std::nullopt;
  out.cwd = std::move(*cwd);
  while (!bytes.empty()) {
    auto arg = take_item(bytes);
    if (!arg) return std::nullopt;
    out.argv.push_back(std::move(*arg));
  }
  return out;
}

}  // namespace platform
