// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <memory>

#include "platform/include/asset_source.hpp"

namespace platform {

// Serves the asset scheme from a folder: the query is dropped, "/" and paths
// ending in "/" serve index.html, a path that leaves the folder ("..") or
// names no regular file answers 404. MIME type from the file extension.
// Until the embedded page table is built, the program uses this with the
// folder in TARVIO_PAGES_DIR.
std::shared_ptr<AssetSource> create_folder_asset_source(std::filesystem::path root);

}  // namespace platform
