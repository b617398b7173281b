// SPDX-License-Identifier: MIT
#include "platform/folder_assets.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>

namespace platform {
namespace {

// Serves files below one folder as asset responses, with a 404 for a path that names no regular
// file there. resolve drops the query and fragment, fills in index.html where needed, checks that
// the canonical file lies under the canonical root, and reads the whole file into the body. The
// type comes from the extension, matched with its case, so .PNG falls back to
// application/octet-stream.
std::string mime_for(const std::filesystem::path& file) {
  static const std::unordered_map<std::string, std::string> types = {
      {".html", "text/html"},       {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"},
      {".png", "image/png"},        {".svg", "image/svg+xml"},  {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},     {".txt", "text/plain"}};
  auto found = types.find(file.extension().string());
  return found == types.end() ? "application/octet-stream" : found->second;
}

AssetResponse not_found() {
  AssetResponse response;
  response.status = 404;
  response.mime_type = "text/plain";
  response.body = "not found";
  return response;
}

class FolderAssetSource final : public AssetSource {
 public:
  explicit FolderAssetSource(std::filesystem::path root)
      : root_(std::filesystem::weakly_canonical(root)) {}

  AssetResponse resolve(std::string_view request_path) override {
    auto path = std::string(request_path.substr(0, request_path.find_first_of("?#")));
    // docs/ becomes docs/index.html, while docs without the slash names the directory itself and
    // gets a 404.
    if (path.empty() || path.back() == '/') path += "index.html";
    if (path.find("..") != std::string::npos) return not_found();
    // relative_path drops the leading slash; joined as an absolute path, the request would replace
    // the root.
    auto file = std::filesystem::weakly_canonical(root_ / std::filesystem::path(path).relative_path());
    // Compared by whole components, so with root /srv/app the file /srv/app2/a.js does not match.
    // Links are already resolved, so one that leads out of the root fails here too.
    auto [root_end, ignored] = std::mismatch(root_.begin(), root_.end(), file.begin(), file.end());
    if (root_end != root_.end()) return not_found();
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return not_found();
    std::ifstream in(file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    AssetResponse response;
    response.mime_type = mime_for(file);
    response.body = body.str();
    return response;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace

std::shared_ptr<AssetSource> create_folder_asset_source(std::filesystem::path root) {
  return std::make_shared<FolderAssetSource>(std::move(root));
}

}  // namespace platform
