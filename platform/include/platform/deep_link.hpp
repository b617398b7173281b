// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// Makes this program the handler of a URL scheme, so the desktop starts it
// with the link as its one argument (or hands the link over to the running
// instance through the single-instance socket).
class DeepLinkRegistry {
 public:
  virtual ~DeepLinkRegistry() = default;
  // `scheme`: lower-case letters, digits, "+", "-", "." and a letter first.
  virtual Result<void> register_scheme(std::string_view scheme) = 0;
};

struct DeepLinkOptions {
  // The command the link is given to, program path first; empty: this program.
  std::vector<std::string> command;
  // Empty: $XDG_DATA_HOME (else ~/.local/share) and $XDG_CONFIG_HOME (else ~/.config).
  std::filesystem::path data_home;
  std::filesystem::path config_home;
};

// The desktop file name that handles `scheme`.
std::string scheme_handler_file_name(std::string_view scheme);

// Writes <data_home>/applications/tarvio_app-<scheme>-handler.desktop with
// "MimeType=x-scheme-handler/<scheme>;" and sets that file as the default for
// the scheme in <config_home>/mimeapps.list, keeping every other line.
std::unique_ptr<DeepLinkRegistry> create_deep_link_registry(DeepLinkOptions options = {});

// Sets <key>=<value> in the list, written only when that changes it, at the
// end of the list's chain of links (the link stays) and with the file's own
// mode. A list that cannot be read (or is not a regular file) is left alone
// with an error. Blocking file I/O; any thread.
Result<void> set_default_in_mimeapps_list(const std::filesystem::path& list, std::string_view key,
                                          std::string_view value);

// mimeapps.list editing, exposed for tests: `text` with <key>=<value> set in
// the group [Default Applications] (added when missing).
std::string set_default_application(std::string_view text, std::string_view key, std::string_view value);

}  // namespace platform
