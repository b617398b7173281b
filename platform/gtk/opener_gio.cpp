// SPDX-License-Identifier: MIT
#include <gio/gio.h>

#include <string>

#include "platform/opener.hpp"

namespace platform {
namespace {

class GioOpener final : public Opener {
 public:
  Result<void> open_url(std::string_view url) override {
    // The C call stops at a NUL: it would open less than it was asked to.
    if (url.find('\0') != std::string_view::npos) return fail(ErrorCode::InvalidArgument, "url holds a NUL");
    const std::string text(url);
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) return {};
    std::string message = error != nullptr ? error->message : "cannot open " + text;
    g_clear_error(&error);
    return fail(ErrorCode::Failed, std::move(message));
  }
};

}  // namespace

std::unique_ptr<Opener> create_opener() { return std::make_unique<GioOpener>(); }

}  // namespace platform
