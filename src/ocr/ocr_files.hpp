// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <filesystem>
#include <string>

// Small file helpers of text recognition. Any thread.
namespace tarvio::ocr::files {

// The system's text for an errno value, e.g. "No such file or directory (os error 2)".
std::string system_error_text(int error);

// The whole file; the error is an errno value.
std::expected<std::string, int> read_whole_file(const std::filesystem::path& path);

}  // namespace tarvio::ocr::files
