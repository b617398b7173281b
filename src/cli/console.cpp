// SPDX-License-Identifier: MIT
#include "cli/console.hpp"

#include <algorithm>
#include <ostream>

#include <fmt/format.h>

#include "platform/utf8.hpp"
#include "core/image_file.hpp"

namespace tarvio::cli {
namespace {

using core::image_codec::RgbaImage;

using ImageKind = core::image_file::ImageFormat;

// Only A to Z change, each by adding 32 ('P' 80 becomes 'p' 112). Bytes of multi-byte UTF-8
// characters pass through untouched and the locale plays no part.
std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

std::expected<ImageKind, std::string> kind_of(const std::string& path) {
  // The dot is looked for in the last path component alone: "/a.b/photo" yields "photo", which has
  // no extension, where a search of the whole path would find "b/photo".
  const std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  const auto dot = name.find_last_of('.');
  // A leading dot marks a hidden file, so ".png" counts as having no extension. A trailing dot, as
  // in "photo.", gives the empty extension and ends in the unsupported text below.
  if (dot == std::string::npos || dot == 0) return std::unexpected("The image format could not be determined");
  const std::string extension = lower_ascii(name.substr(dot + 1));
  if (extension == "png" || extension == "apng") return ImageKind::Png;
  if (extension == "jpg" || extension == "jpeg" || extension == "jfif") return ImageKind::Jpeg;
  if (extension == "bmp") return ImageKind::Bmp;
  return std::unexpected(fmt::format("The image format \"{}\" is not supported", extension));
}

// The image file's bytes; the error is the system's text alone, the path
// being printed by the caller.
std::expected<std::vector<std::uint8_t>, std::string> read_bytes(const std::string& path) {
  auto bytes = core::image_file::read_regular_file(path);
  if (bytes) return std::move(*bytes);
  std::string text = std::move(bytes.error().message);
  // Cut only when the text really starts with this path, so a message in another form is kept
  // whole.
  if (const std::string prefix = path + ": "; text.starts_with(prefix)) text.erase(0, prefix.size());
  return std::unexpected(std::move(text));
}

// Status 2 means the command line was not understood; a command that ran and failed answers 1.
int parse_error(cli_exec::Console& console, std::string_view text) {
  console.err << "参数错误: " << text << '\n' << "用 tarvio help 查看用法。" << '\n';
  return 2;
}

// pin FILE: the file's image goes to the clipboard before the application
// (running or started here) pins what the clipboard holds.
int put_file_on_clipboard(const std::string& path, cli_exec::Console& console, const cli_exec::Services& services) {
  // The file is read and decoded before the clipboard is opened, so an unreadable image leaves the
  // clipboard as it was.
  auto image = read_image_file(path);
  if (!image) {
    console.err << fmt::format("无法读取图片:{}: {}", path, image.error()) << '\n';
    return 1;
  }
  auto clipboard = services.clipboard();
  if (auto error = cli_exec::write_clipboard_image(*clipboard, std::move(*image))) {
    console.err << fmt::format("pin 失败: 写剪贴板: {}", *error) << '\n';
    return 1;
  }
  return 0;
}

// Pin and UnpinAll have to be caught here, because cli_exec::execute answers 0 for them without
// doing anything. Of the auth actions just "login" leaves this process; an unknown action stays
// and gets execute's error text.
bool goes_to_application(const CliCommand& command) {
  if (std::holds_alternative<Pin>(command) || std::holds_alternative<UnpinAll>(command)) return true;
  const auto* auth = std::get_if<Auth>(&command);
  return auth && auth->action == "login";
}

}  // namespace

std::expected<RgbaImage, std::string> read_image_file(const std::string& path) {
  auto kind = kind_of(path);
  if (!kind) return std::unexpected(kind.error());
  auto bytes = read_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto image = core::image_file::decode_image(bytes->data(), bytes->size(), *kind);
  if (!image) return std::unexpected(image.error().message);
  return std::move(*image);
}

int console_main(const std::vector<std::string>& args, const std::function<int()>& run_application,
                 cli_exec::Console& console, const cli_exec::Services& services) {
  // Checked before parsing, so the paths, keys and values in the parsed command are valid UTF-8.
  if (!std::all_of(args.begin(), args.end(), [](const std::string& arg) { return platform::is_valid_utf8(arg); })) {
    return parse_error(console, "参数不是有效的 UTF-8 文本");
  }
  const ParseOutcome outcome = parse_args(args);
  // The same usage text as the help command, but with status 2, since no command was given; help
  // goes through execute and ends with 0.
  if (std::holds_alternative<NoCommand>(outcome)) {
    console.out << cli_exec::kUsage << '\n';
    return 2;
  }
  if (const auto* error = std::get_if<ParseError>(&outcome)) return parse_error(console, error->text);
  const CliCommand& command = std::get<CliCommand>(outcome);
  if (!goes_to_application(command)) return cli_exec::execute(command, console, services);
  // A pin without a path skips this step and leaves the clipboard alone. A failure here ends the
  // run before the application is involved.
  if (const auto* pin = std::get_if<Pin>(&command); pin && pin->path) {
    if (int failed = put_file_on_clipboard(*pin->path, console, services)) return failed;
  }
  // run_application may replace this process, and text still in the stream's buffer would then be
  // lost.
  console.out.flush();
  // Its code says whether the running application took the command.
  return run_application();
}

}  // namespace tarvio::cli
