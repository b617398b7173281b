// SPDX-License-Identifier: MIT
#pragma once
// Saving a finished capture as an image file: quick mode (the quick-save
// path), dialog mode (the system save dialog) and the test folder of
// end-to-end runs. The one routine used by the overlay's save, and later by
// scrolling captures and pins.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/config.hpp"
#include "core/image_codec.hpp"
#include "core/save_path.hpp"
#include "platform/geometry.hpp"

namespace tarvio::core::saving {

using platform::Rect;

// The argument `request` of snip_save_image. mode "quick" selects quick
// mode; any other text the dialog.
struct SaveImageRequest {
  std::string pngDataUrl;
  Rect rect;
  std::int64_t displayId = 0;
  std::string mode;
};

// Reads the page's object; every member is required. The error names the
// missing or mistyped member.
std::expected<SaveImageRequest, std::string> read_save_request(const nlohmann::json& value);

// The answer; members other than "saved" are left out when empty.
struct SaveImageResult {
  bool saved = false;
  std::optional<std::string> path;
  std::optional<std::string> format;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  // A write that failed: what the user is told, in their language.
  std::optional<std::string> message;
  nlohmann::ordered_json to_json() const;
};

// A written file, as the session finish receives it.
struct SavedCapture {
  std::string path;
  std::string format;
  Rect rect;
  std::int64_t displayId = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What a save needs of the snip session. Any thread; each call takes the
// session's lock on its own and holds it only inside the call.
class SaveSessionPort {
 public:
  virtual ~SaveSessionPort() = default;
  // False, changing nothing, when no session is active or a save already
  // runs; otherwise sets the saving flag.
  virtual bool set_saving() = 0;
  // The overlay labels while the session is still active; nothing otherwise.
  virtual std::optional<std::vector<std::string>> active_overlay_labels() = 0;
  virtual void clear_saving_flag() = 0;
  // Ends the session with the Saved action. Called without any lock held.
  virtual void finish_session(const SavedCapture& saved) = 0;
};

// What the dialog is opened with; the parent is a window label.
struct SaveDialogRequest {
  std::optional<std::string> parent_label;
  std::optional<std::string> start_folder;
  std::string suggested_name;
};

// Everything else a save reads or calls, so that tests can replace it.
struct SaveEnvironment {
  std::function<core::config::Settings()> settings;
  std::function<std::optional<std::string>(const char* name)> env;
  std::function<std::chrono::system_clock::time_point()> now;
  std::function<std::optional<std::filesystem::path>()> desktop_dir;
  std::function<std::filesystem::path()> desktop_dir_fallback;
  // The window exists and is on screen (a hidden one would keep a dialog
  // made transient for it out of sight).
  std::function<bool(std::string_view label)> window_shown;
  // Blocks until the dialog closes; nothing when it was cancelled.
  std::function<std::optional<std::string>(const SaveDialogRequest&)> choose_path;
  // Hands a written capture to the upload queue (when sync is on).
  std::function<void(const std::string& name, const std::vector<std::uint8_t>& bytes)> queue_sync;
};

enum class SaveFormat { Png, Jpeg };

// From the extension of the path's last component, case-insensitive: "jpg"
// and "jpeg" give JPEG, everything else (no extension too) PNG.
SaveFormat save_format_for(std::string_view path);
std::string_view format_text(SaveFormat format);

// PNG as the data URL encoder writes it, or JPEG of the RGB channels at
// quality (0 acts as 1). Nothing when encoding fails.
std::optional<std::vector<std::uint8_t>> encode_for_save(const core::image_codec::RgbaImage& image, SaveFormat format,
                                                         std::int64_t quality);

// A file in the end-to-end test folder: the folder without trailing
// separators, a separator, the prefix and the file name.
std::string in_test_folder(std::string_view folder, std::string_view prefix, std::string_view file_name,
                           core::save_path::PathStyle style = core::save_path::kNativePathStyle);

// The end-to-end test target: the folder without trailing separators, then
// "quick-" or "dialog-" and the file name.
std::string test_save_path(std::string_view folder, std::string_view mode, std::string_view file_name,
                           core::save_path::PathStyle style = core::save_path::kNativePathStyle);

// The folders saves write into as things stand now, each once: the quick-save
// path's folder (on the desktop when none is set) and the desktop, where the
// dialog starts; in test mode the test folder alone. Nothing is made.
std::vector<std::filesystem::path> save_folders(const core::config::Settings& settings, const SaveEnvironment& env);

// The whole save. Blocking: run it on the blocking pool, never on the main
// thread (the dialog waits for it).
SaveImageResult save_image(const SaveImageRequest& request, SaveSessionPort& session, const SaveEnvironment& env);

}  // namespace tarvio::core::saving
