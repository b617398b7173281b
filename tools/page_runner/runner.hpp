// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/asset_source.hpp"

namespace page_runner {

// Where the page comes from: the program's embedded pages, or a folder
// served under the same scheme (tests/annotation/pixel.html needs the pages
// source folder as its root).
struct Served {
  std::shared_ptr<platform::AssetSource> assets;
  std::string url;  // what the window loads: an asset path or asset URL
};

// target is an asset path ("/print.html?x"), an asset URL
// ("tarvio-app://localhost/print.html"), or a file, whose folder becomes the
// root. pages_dir, when set, serves asset paths from that folder instead of
// the embedded pages. Replacements are applied to every served HTML body
// after the security policy was computed for the original: a tampered copy
// of a page under its real header.
std::optional<Served> serve(const std::string& target, const std::optional<std::filesystem::path>& pages_dir,
                            std::vector<std::pair<std::string, std::string>> replacements, std::string& error);

// The script installed in the page before its own: forwards console output,
// page errors, policy violations and title changes through the bridge.
extern const char* const kReporterScript;

// "N passed, N failed" with at least one check run and none failed.
bool title_is_success(const std::string& title);
// Any "N passed, N failed" text.
bool title_is_result(const std::string& title);

}  // namespace page_runner
