// SPDX-License-Identifier: MIT
#pragma once
// The console program's front door: parse, then print the usage or the
// error, hand the command to the application, or run it here.

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_exec.hpp"
#include "core/image_codec.hpp"

namespace tarvio::cli {

// `args`: program path first. `run_application` becomes (or hands over to)
// the application with the unchanged process arguments and answers its exit
// code. The answer is the process exit code: 0, 1 or 2.
int console_main(const std::vector<std::string>& args, const std::function<int()>& run_application,
                 cli_exec::Console& console, const cli_exec::Services& services);

// An image file by its extension alone (png/apng, jpg/jpeg/jfif, bmp; any
// case) as 8-bit RGBA; the error is the text shown to the user.
std::expected<core::image_codec::RgbaImage, std::string> read_image_file(const std::string& path);

}  // namespace tarvio::cli
