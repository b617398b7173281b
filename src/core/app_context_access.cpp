// SPDX-License-Identifier: MIT
#include "core/app_context_access.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tarvio::core::app_context {

// Decides whether a page may call a command. For a plug-in command it searches the access table
// for the "plugin|command" key and tests the calling window's label against the glob patterns of
// that entry's grants; one match is enough. An application command skips the table and needs just
// a local page. Refusals come back as InvalidArgument errors, and plugin_access wraps the table
// check as a callback for the framework.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point for the last '*'.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // After a mismatch the last star takes one more character. With "a*c" and "abc", 'c' first
      // meets 'b'; resume then moves from 1 to 2 and 'c' matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string not_allowed_text(std::string_view plugin, std::string_view command,
                             std::string_view window_label) {
  return fmt::format("{}.{} not allowed on window `{}`", plugin, command, window_label);
}

platform::Result<void> check_plugin_access(const AppContext& ctx, std::string_view plugin,
                                           std::string_view command, std::string_view window_label,
                                           bool local_page) {
  const std::string key = fmt::format("{}|{}", plugin, command);
  const auto it = std::lower_bound(ctx.access.begin(), ctx.access.end(), key,
                                   [](const AccessEntry& e, const std::string& k) { return e.command < k; });
  // The search yields the first entry not below the key, which may be a different command, so
  // equality is still tested.
  if (local_page && it != ctx.access.end() && it->command == key) {
    for (const Grant& grant : it->grants) {
      for (std::string_view pattern : grant.windows) {
        if (glob_match(pattern, window_label)) return {};
      }
    }
  }
  return platform::fail(platform::ErrorCode::InvalidArgument, not_allowed_text(plugin, command, window_label));
}

platform::Result<void> check_command_access(const AppContext& ctx, std::string_view plugin,
                                            std::string_view command, std::string_view window_label,
                                            bool local_page) {
  if (!plugin.empty()) return check_plugin_access(ctx, plugin, command, window_label, local_page);
  if (local_page) return {};
  return platform::fail(platform::ErrorCode::InvalidArgument, fmt::format("{} not allowed", command));
}

platform::PluginAccess plugin_access(const AppContext& ctx) {
  // The callback holds its own copy of the record, so it doesn't depend on the caller's ctx
  // object. Its window label comes first, unlike in check_plugin_access.
  return [ctx](std::string_view window_label, std::string_view plugin, std::string_view command) {
    return check_plugin_access(ctx, plugin, command, window_label);
  };
}

}  // namespace tarvio::core::app_context
