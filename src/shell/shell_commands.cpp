// SPDX-License-Identifier: MIT
#include "shell/shell_commands.hpp"

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>

#include "velmora/logging.hpp"

namespace tarvio::shell::commands {
namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kMailto = "mailto:";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool site_page(std::string_view url, std::string_view domain) {
  if (!starts_with(url, kHttps)) return false;
  const auto rest = url.substr(kHttps.size());
  return starts_with(rest, domain) && rest.size() > domain.size() && rest[domain.size()] == '/';
}

bool subdomain_page(std::string_view url, std::string_view domain) {
  if (!starts_with(url, kHttps)) return false;
  const auto rest = url.substr(kHttps.size());
  const auto end = rest.find_first_of("/?#");
  // A query or fragment right after the host was never allowed; ending the
  // host there keeps "evil.example?.tarvio.app" from passing as a subdomain.
  if (end != std::string_view::npos && rest[end] != '/') return false;
  const auto host = rest.substr(0, end);
  if (host.find_first_of("@\\") != std::string_view::npos) return false;
  return ends_with(host, std::string(".") + std::string(domain));
}

bool support_mail(std::string_view url, std::string_view mailbox) {
  if (!starts_with(url, kMailto)) return false;
  const auto rest = url.substr(kMailto.size());
  return starts_with(rest, mailbox) && rest.size() > mailbox.size() && rest[mailbox.size()] == '?';
}

// Printable ASCII without the space. A control character is cut or dropped
// on the way to the browser ("https://evil.example\0.tarvio.app/" opens
// evil.example), and spaces or non-ASCII text are rewritten by the URL parser
// (IDNA, percent-encoding): either way the browser would not open the text
// that was checked.
bool opens_as_written(std::string_view url) {
  return std::all_of(url.begin(), url.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

bool external_url_allowed(std::string_view url, std::string_view domain, std::string_view mailbox) {
  if (!opens_as_written(url)) return false;
  return site_page(url, domain) || subdomain_page(url, domain) || support_mail(url, mailbox);
}

bool account_page_allowed(std::string_view url, std::string_view account_origin) {
  if (account_origin.empty() || !starts_with(url, account_origin)) return false;
  return url.size() > account_origin.size() && url[account_origin.size()] == '/';
}

std::expected<void, std::string> shell_open_external(std::string_view url, platform::Opener& opener,
                                                     std::string_view account_origin) {
  if (!external_url_allowed(url) && !account_page_allowed(url, account_origin)) return std::unexpected("blocked external url: " + std::string(url));
  if (auto opened = opener.open_url(url); !opened) return std::unexpected(opened.error().message);
  return {};
}

std::string settings_default_quick_save_path(const std::filesystem::path& desktop) {
  constexpr std::string_view kName = "Screenshot-$yyyyMMdd-HHmmss$.png";
  if (desktop.empty()) return std::string(kName);
  return desktop.string() + "/" + std::string(kName);
}

std::optional<std::string> settings_choose_quick_save_dir(platform::FolderPicker& picker,
                                                          const platform::PostToMain& post) {
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = answer->get_future();
  post([&picker, answer] {
    picker.pick_folder([answer](std::optional<std::string> chosen) { answer->set_value(std::move(chosen)); });
  });
  // A closure dropped unrun (or a picker that never answers before it is
  // destroyed) breaks the promise: that is a failed task, answered as null.
  answer.reset();
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

void debug_log(std::string_view msg) { velmora::logging::info("frontend", msg); }

bool update_auto_check_enabled(const char* e2e_value) {
  return e2e_value == nullptr || std::strcmp(e2e_value, "1") != 0;
}

}  // namespace tarvio::shell::commands
