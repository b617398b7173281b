// SPDX-License-Identifier: MIT
#include "platform/fake/tray_icon_fake.hpp"

#include <cstring>

namespace platform {
namespace {

// Keeps tray icons in a map and lets a test act as the user by calling an icon's stored handler.
// Adding reads width and height from the PNG header.
std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

bool FakeTrayIcon::emit(const std::string& id, const TrayIconEvent& event) {
  auto found = icons_.find(id);
  if (found == icons_.end()) return false;
  TrayEventHandler handler = found->second.handler;  // it may remove the icon
  handler(event);
  return true;
}

Result<void> FakeTrayIcon::add_impl(const TrayIconSpec& spec, TrayEventHandler handler) {
  static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
  const std::string& png = spec.png;
  // 33 bytes are the signature (8) plus a whole IHDR chunk: length 4, type 4, data 13, checksum 4.
  // The reads at 16 and 20 therefore stay in range.
  if (png.size() < 33 || std::memcmp(png.data(), kSignature, 8) != 0 || png.compare(12, 4, "IHDR") != 0) {
    return fail(ErrorCode::InvalidArgument, "tray icon image is not a PNG");
  }
  // Checked after the image, so a bad image does not use up the refusal.
  if (refuse_next_) {
    refuse_next_ = false;
    return fail(ErrorCode::Unavailable, "tray icon refused");
  }
  ++adds_;
  icons_[spec.id] = Icon{spec.tooltip, big_endian(png, 16), big_endian(png, 20), std::move(handler)};
  return {};
}

std::unique_ptr<TrayIconFacility> create_tray_icon() { return std::make_unique<FakeTrayIcon>(); }

}  // namespace platform
