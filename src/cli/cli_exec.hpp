// SPDX-License-Identifier: MIT
#pragma once
// Runs one console command in the console program itself, without the
// application: a scripted snip to a file and/or the clipboard, the settings
// file by dotted key, the account status and local logout, the usage text.
// Main thread of the console program; results on `out`, failures on `err`,
// one line each; the answer is the exit status (0 or 1).

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard.hpp"
#include "platform/data_protection.hpp"
#include "cli/cli_args.hpp"
#include "core/capture.hpp"
#include "core/image_codec.hpp"

namespace tarvio::cli_exec {

extern const std::string_view kUsage;

// What a console command reaches outside itself; tests put doubles here.
struct Services {
  // The displays a snip may cut from, in list order (runs on the capture
  // thread); then the screen reader that takes the cut-out in one request.
  std::function<std::vector<core::capture::DisplayArea>()> list_displays;
  std::function<std::unique_ptr<platform::ScreenCapture>()> open_screen;
  std::function<std::unique_ptr<platform::Clipboard>()> clipboard;
  std::function<std::unique_ptr<platform::UserDataProtection>()> protection;
  std::function<std::optional<std::filesystem::path>()> current_dir;
};

// The real ones: this machine's displays, clipboard, data protection and
// working folder.
Services system_services();

struct Console {
  std::ostream& out;
  std::ostream& err;
};

int execute(const cli::CliCommand& command, Console& console, const Services& services);

// Runs `list` on one extra thread and waits for it; a thread that cannot
// start or a listing that throws gives the empty list.
std::vector<core::capture::DisplayArea> capture_thread(
    const std::function<std::vector<core::capture::DisplayArea>()>& list);

std::string absolute_out_path(const std::string& path, const std::filesystem::path& current_dir);
std::string path_as_given(const std::string& path);

// Puts an RGBA image on the clipboard as PNG and hands the clipboard to a
// child process that serves it after this process ends; the error is the
// user's text. The pixels are given up before the child starts.
std::optional<std::string> write_clipboard_image(platform::Clipboard& clipboard, core::image_codec::RgbaImage image);

}  // namespace tarvio::cli_exec
