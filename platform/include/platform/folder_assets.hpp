// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <memory>

#include "platform/asset_source.hpp"

namespace platform {

// Serves the asset scheme from a folder: the query is dropped, "/" and paths
// ending in "/" serve index.html, a path that leaves the folder ("..") or
// names no regular file answers 404. MIME type from the file extension.
// The program serves its embedded pages; in test mode this serves the folder
// in TARVIO_PAGES_DIR instead (test pages, page development), and the page
// runner's folders.
std::shared_ptr<AssetSource> create_folder_asset_source(std::filesystem::path root);

}  // namespace platform
