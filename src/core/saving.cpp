// SPDX-License-Identifier: MIT
#include "core/saving.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "velmora/logging.hpp"
#include "platform/atomic_file.hpp"
#include "core/image_data.hpp"
#include "core/save_failure.hpp"

namespace tarvio::core::saving {
namespace {

using json = nlohmann::json;

// Saves a picture sent by the page to a file. read_save_request checks the JSON; save_image then
// takes the session's saving flag and hands over to save_flagged, which decodes the picture,
// chooses a target, encodes by the target's extension, writes, queues the sync and finishes the
// session. A result without a file means the save was refused, cancelled or failed; only a failed
// write adds a message. Once taken, the flag stays set until save_flagged has returned or thrown.
constexpr std::string_view kTarget = "tarvio_app_lib::snip";

std::expected<std::int64_t, std::string> read_i64(const json& value, std::string_view key) {
  // Tested first because is_number_integer is also true for unsigned values. One above INT64_MAX,
  // such as 9223372036854775808, would turn negative in the cast, so it is refused. Floats are
  // refused too, even 1.0.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::unexpected(fmt::format("invalid value for `{}`, expected i64", key));
    }
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::unexpected(fmt::format("invalid type for `{}`, expected i64", key));
}

std::expected<Rect, std::string> read_rect(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("invalid type for `rect`, expected struct Rect"));
  Rect rect;
  // fields and names run in parallel and must keep the same order. The first missing or mistyped
  // field ends the read; negative numbers pass.
  std::int64_t* fields[] = {&rect.x, &rect.y, &rect.width, &rect.height};
  const char* names[] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    auto found = value.find(names[i]);
    if (found == value.end()) return std::unexpected(fmt::format("missing field `{}`", names[i]));
    auto read = read_i64(*found, names[i]);
    if (!read) return std::unexpected(read.error());
    *fields[i] = *read;
  }
  return rect;
}

std::expected<std::string, std::string> read_text(const json& value, std::string_view key) {
  // get<std::string> throws on any other type, so the type is tested first and reported as an
  // error value.
  if (!value.is_string()) return std::unexpected(fmt::format("invalid type for `{}`, expected a string", key));
  return value.get<std::string>();
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // ASCII only, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void create_folders(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path: there is nothing to create.
  if (folder.empty()) return;
  std::error_code ignored;  // the write that follows reports the problem
  std::filesystem::create_directories(folder, ignored);
}

std::string last_component(std::string_view path) {
  auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The first overlay still on screen, else the scrolling capture's HUD: a
// scrolling capture hides the overlays (they stay until the session ends),
// and its result is saved from the HUD.
std::optional<std::string> parent_for_dialog(const std::vector<std::string>& overlay_labels,
                                             const SaveEnvironment& env) {
  for (const auto& label : overlay_labels) {
    if (env.window_shown(label)) return label;
  }
  if (env.window_shown("scroll-hud")) return std::string("scroll-hud");
  return std::nullopt;
}

// An unset variable, or any value but "1", leaves test mode off.
bool in_test_mode(const SaveEnvironment& env) { return env.env("E2E") == std::optional<std::string>("1"); }

// The quick-save path as a save now would write it; the desktop's default
// name when none is set.
std::string quick_save_path(const core::config::Settings& settings, const SaveEnvironment& env) {
  std::string quick_path = settings.output.quickSavePath;
  if (quick_path.empty()) {
    auto desktop = env.desktop_dir();
    std::filesystem::path folder = desktop ? *desktop : env.desktop_dir_fallback();
    // The default goes through the same expansion as a path from the settings, so its "$…$" token
    // becomes the time of this save.
    quick_path = (folder / "Screenshot-$yyyyMMdd-HHmmss$.png").string();
  }
  return core::save_path::expand_quick_save_path(quick_path, core::save_path::local_date_time(env.now()));
}

// Step 5: where the file goes, or nothing (the save ends without a file).
std::optional<std::string> choose_target(const SaveImageRequest& request, const core::config::Settings& settings,
                                         const std::string& suggested, const std::vector<std::string>& labels,
                                         const SaveEnvironment& env) {
  const bool quick = request.mode == "quick";
  // Test mode comes before both modes, so no dialog opens in it. Without a folder in E2E_SAVE_DIR
  // the save ends with no file.
  if (in_test_mode(env)) {
    auto folder = env.env("E2E_SAVE_DIR");
    if (!folder || folder->empty()) return std::nullopt;
    create_folders(*folder);
    return test_save_path(*folder, request.mode, suggested);
  }
  if (quick) {
    std::string path = quick_save_path(settings, env);
    // The quick path may name folders that do not exist yet, or dated ones such as "$yyyy$", so
    // they are made here. For a path chosen in the dialog nothing is created.
    create_folders(std::filesystem::path(path).parent_path());
    return path;
  }
  SaveDialogRequest dialog;
  dialog.parent_label = parent_for_dialog(labels, env);
  if (auto desktop = env.desktop_dir()) dialog.start_folder = desktop->string();
  dialog.suggested_name = suggested;
  return env.choose_path(dialog);
}

// Steps 2 to 8, between setting and clearing the saving flag.
SaveImageResult save_flagged(const SaveImageRequest& request, SaveSessionPort& session, const SaveEnvironment& env) {
  auto labels = session.active_overlay_labels();
  if (!labels) return {};
  // Decoded to pixels even for a PNG target: the file is coded anew from them, and the result
  // reports their width and height.
  auto image = core::image_data::decode_png_data_url(request.pngDataUrl);
  if (!image) return {};
  // One copy serves the whole save, so the name, the quality and the message language agree even
  // if the settings change while the dialog is open.
  const core::config::Settings settings = env.settings();
  const std::string suggested = core::save_path::capture_file_name(settings.output.namingTemplate, env.now());
  auto path = choose_target(request, settings, suggested, *labels, env);
  if (!path) return {};

  // The format follows the final path, not the suggested name: a user who types "photo.JPG" in the
  // dialog gets a JPEG.
  const SaveFormat format = save_format_for(*path);
  auto bytes = encode_for_save(*image, format, settings.output.jpegQuality);
  if (!bytes) return {};
  const std::string_view contents(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (auto written = platform::save_user_file(*path, contents); !written) {
    velmora::logging::error(kTarget, "save image write failed", {{"err", written.error().text()}, {"path", *path}});
    // The session stays open with its picture: the user can save elsewhere
    // or copy, once told why this save wrote nothing.
    SaveImageResult failed;
    failed.message = core::save_failure::save_failed_text(settings.language, *path, written.error().error_number);
    return failed;
  }
  // Reached only after a successful write, so a failed save queues nothing. The sync gets the very
  // bytes that went to the file.
  if (auto name = last_component(*path); !name.empty()) env.queue_sync(name, *bytes);
  const std::string format_name(format_text(format));
  velmora::logging::info(kTarget, "save complete", {{"path", *path}, {"format", format_name}});
  // The session is finished while the saving flag is still set; save_image clears it afterwards.
  session.finish_session({*path, format_name, request.rect, request.displayId, image->width, image->height});
  return {true, *path, format_name, image->width, image->height, std::nullopt};
}

}  // namespace

std::expected<SaveImageRequest, std::string> read_save_request(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("invalid type, expected struct SaveImageRequest"));
  // Presence is checked for all four keys before any type, so a missing field is reported ahead of
  // a mistyped one. Unknown keys are ignored.
  for (const char* key : {"pngDataUrl", "rect", "displayId", "mode"}) {
    if (!value.contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
  }
  SaveImageRequest request;
  auto url = read_text(value["pngDataUrl"], "pngDataUrl");
  if (!url) return std::unexpected(url.error());
  auto rect = read_rect(value["rect"]);
  if (!rect) return std::unexpected(rect.error());
  auto display = read_i64(value["displayId"], "displayId");
  if (!display) return std::unexpected(display.error());
  auto mode = read_text(value["mode"], "mode");
  if (!mode) return std::unexpected(mode.error());
  return SaveImageRequest{std::move(*url), *rect, *display, std::move(*mode)};
}

// Keys keep this order, and an absent value is left out instead of written as null.
nlohmann::ordered_json SaveImageResult::to_json() const {
  nlohmann::ordered_json out;
  out["saved"] = saved;
  if (path) out["path"] = *path;
  if (format) out["format"] = *format;
  if (width) out["width"] = *width;
  if (height) out["height"] = *height;
  if (message) out["message"] = *message;
  return out;
}

SaveFormat save_format_for(std::string_view path) {
  const std::string name = last_component(path);
  auto dot = name.rfind('.');
  // No dot, or only a leading one (".jpg" is a hidden file without extension).
  if (dot == std::string::npos || dot == 0) return SaveFormat::Png;
  // Any extension but these two, in any letter case, means PNG: "a.webp" gets PNG contents under
  // its own name.
  auto extension = lower_ascii(std::string_view(name).substr(dot + 1));
  return extension == "jpg" || extension == "jpeg" ? SaveFormat::Jpeg : SaveFormat::Png;
}

std::string_view format_text(SaveFormat format) { return format == SaveFormat::Jpeg ? "jpeg" : "png"; }

std::optional<std::vector<std::uint8_t>> encode_for_save(const core::image_codec::RgbaImage& image, SaveFormat format,
                                                         std::int64_t quality) {
  if (format == SaveFormat::Png) return core::image_data::encode_png(image);
  // JPEG stores width and height in 16 bits each, so a larger picture cannot be coded; PNG has no
  // such limit here.
  if (image.width > 65535 || image.height > 65535) return std::nullopt;
  // Clamped while still 64 bits wide: 4294967297 becomes 100, where narrowing first would leave 1.
  const int q = static_cast<int>(std::clamp<std::int64_t>(quality, 1, 100));
  auto jpeg = core::image_codec::encode_jpeg(image, q);
  if (!jpeg) return std::nullopt;
  return std::move(*jpeg);
}

// Trailing separators of both kinds are dropped first: "/tmp/out//", "quick-" and "a.png" give
// "/tmp/out/quick-a.png". A folder of "/" shrinks to nothing and the added separator restores it.
std::string in_test_folder(std::string_view folder, std::string_view prefix, std::string_view file_name,
                           core::save_path::PathStyle style) {
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
  const char* separator = style == core::save_path::PathStyle::Windows ? "\\" : "/";
  return fmt::format("{}{}{}{}", folder, separator, prefix, file_name);
}

std::string test_save_path(std::string_view folder, std::string_view mode, std::string_view file_name,
                           core::save_path::PathStyle style) {
  // Any mode other than "quick" counts as a dialog save, as in choose_target.
  return in_test_folder(folder, mode == "quick" ? "quick-" : "dialog-", file_name, style);
}

// Names the folders a save would go to or start from, without creating them: the quick-save folder
// first, then the desktop. In test mode the test folder is the only one.
std::vector<std::filesystem::path> save_folders(const core::config::Settings& settings, const SaveEnvironment& env) {
  std::vector<std::filesystem::path> folders;
  const auto add = [&folders](const std::filesystem::path& folder) {
    // Compares paths as written, without looking at the disk, so a link and its target both stay
    // in the list.
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  };
  if (in_test_mode(env)) {
    if (auto folder = env.env("E2E_SAVE_DIR")) add(*folder);
    return folders;
  }
  add(std::filesystem::path(quick_save_path(settings, env)).parent_path());
  if (auto desktop = env.desktop_dir()) add(*desktop);
  return folders;
}

SaveImageResult save_image(const SaveImageRequest& request, SaveSessionPort& session, const SaveEnvironment& env) {
  // A refused flag is not ours: returning before the try block leaves it as it is for its holder.
  if (!session.set_saving()) return {};
  SaveImageResult result;
  try {
    result = save_flagged(request, session, env);
  } catch (...) {
    // The flag must not stay set: a later save of this session would be
    // refused for good. The failure itself is a failed save.
    session.clear_saving_flag();
    throw;
  }
  // Cleared last, after the session was finished or the save gave up, so no second save can start
  // in between.
  session.clear_saving_flag();
  return result;
}

}  // namespace tarvio::core::saving
