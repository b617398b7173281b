// SPDX-License-Identifier: MIT
#include "sync/account_links.hpp"

#include <string_view>

#include "sync/link_url.hpp"

namespace tarvio::sync::account {

std::optional<std::string> find_auth_callback_arg(const std::vector<std::string>& args) {
  constexpr std::string_view kPrefix = "tarvio://";
  for (const auto& arg : args) {
    if (!arg.starts_with(kPrefix)) continue;
    std::string_view rest = std::string_view(arg).substr(kPrefix.size());
    if (rest.substr(0, rest.find_first_of("?#")) == "auth/callback") return arg;
  }
  return std::nullopt;
}

platform::Result<void> emit_account_callback(platform::App& app, const std::string& url) {
  return app.emit("account://callback", url);
}

platform::Result<void> emit_login_request(platform::App& app) { return app.emit("account://login-request", nullptr); }

void on_deep_link_urls(platform::App& app, const std::vector<std::string>& urls) {
  // Every link is serialised before the first is sent, so a bad one late in the batch cannot leave
  // it half delivered.
  std::vector<std::string> serialised;
  for (const auto& url : urls) {
    auto form = serialize_absolute_url(url);
    if (!form) return;
    serialised.push_back(std::move(*form));
  }
  // A failed emission is ignored and the remaining links still go out.
  for (const auto& url : serialised) (void)emit_account_callback(app, url);
}

}  // namespace tarvio::sync::account
