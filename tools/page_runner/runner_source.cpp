// SPDX-License-Identifier: MIT
#include <system_error>

#include <fmt/format.h>

#include "platform/bridge.hpp"
#include "platform/folder_assets.hpp"
#include "core/app_context.hpp"
#include "core/app_context_protocol.hpp"
#include "runner.hpp"

namespace page_runner {
namespace {

// Serves another source's answers with the HTML bodies altered.
class ReplacingSource final : public platform::AssetSource {
 public:
  ReplacingSource(std::shared_ptr<platform::AssetSource> inner,
                  std::vector<std::pair<std::string, std::string>> replacements)
      : inner_(std::move(inner)), replacements_(std::move(replacements)) {}

  platform::AssetResponse resolve(std::string_view request_path) override {
    auto response = inner_->resolve(request_path);
    // The type must match exactly; scripts, styles and images pass through unaltered.
    if (response.mime_type != "text/html") return response;
    // Pairs run in order over the same body, so a later pair also sees text put in by an earlier
    // one.
    for (const auto& [from, to] : replacements_) {
      // The search resumes behind the inserted text, so replacing "a" with "aa" ends. An empty
      // from would match for ever; callers must not pass one.
      for (auto at = response.body.find(from); at != std::string::npos; at = response.body.find(from, at + to.size())) {
        response.body.replace(at, from.size(), to);
      }
    }
    return response;
  }

 private:
  std::shared_ptr<platform::AssetSource> inner_;
  std::vector<std::pair<std::string, std::string>> replacements_;
};

}  // namespace

std::optional<Served> serve(const std::string& target, const std::optional<std::filesystem::path>& pages_dir,
                            std::vector<std::pair<std::string, std::string>> replacements, std::string& error) {
  Served served;
  const auto query_at = target.find('?');
  const std::string without_query = target.substr(0, query_at);
  const std::string query = query_at == std::string::npos ? "" : target.substr(query_at);
  std::error_code failed;
  std::string file_name = without_query.starts_with("file://") ? without_query.substr(7) : without_query;
  // An existing file wins over an asset path of the same spelling, and pages_dir is then not used.
  // With the error code, a failed lookup counts as no file instead of throwing.
  const bool is_file = !target.starts_with(platform::kAssetOrigin) &&
                       std::filesystem::is_regular_file(file_name, failed);
  if (is_file) {
    // A bare "a.html" has an empty parent path, so it is made absolute before its folder becomes
    // the root.
    std::filesystem::path file = std::filesystem::absolute(file_name, failed);
    served.assets = platform::create_folder_asset_source(file.parent_path());
    served.url = fmt::format("/{}{}", file.filename().string(), query);
  } else if (target.starts_with("/") || target.starts_with(platform::kAssetOrigin)) {
    served.url = target;
    if (pages_dir) {
      served.assets = platform::create_folder_asset_source(*pages_dir);
    } else {
      served.assets = tarvio::core::app_context::create_embedded_asset_source(tarvio::core::app_context::build_app_context());
    }
  } else {
    error = "neither an asset path nor a page file: " + target;
    return std::nullopt;
  }
  // Wrapping comes last, so replacements cover whichever source was chosen above.
  if (!replacements.empty()) {
    served.assets = std::make_shared<ReplacingSource>(served.assets, std::move(replacements));
  }
  return served;
}

}  // namespace page_runner
