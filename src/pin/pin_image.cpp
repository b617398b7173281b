// SPDX-License-Identifier: MIT
#include "pin/pin_image.hpp"

#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/e2e_report.hpp"
#include "core/image_data.hpp"
#include "core/image_file.hpp"
#include "core/save_path.hpp"
#include "core/saving.hpp"
#include "platform/atomic_file.hpp"
#include "platform/env.hpp"
#include "pin/pin_download.hpp"
#include "pin/pin_push.hpp"
#include "pin/pin_start.hpp"
#include "velmora/logging.hpp"

namespace tarvio::pin::host {
namespace {

using json = nlohmann::json;
// Replaces the picture of a live pin and exports pictures to the clipboard or a file. The
// clipboard, path and URL sources each produce an RgbaImage and meet in replace_pin_image, which
// edits the record under the store lock and then pushes a snapshot to the host. An export starts
// from a PNG data URL handed in by the caller, not from the stored pin, and is decoded before the
// mode decides where it goes. The handlers at the end read their arguments by position and pass
// the outcome back as the answer.
constexpr std::string_view kCommandsTarget = "tarvio_app_lib::pin_commands";
constexpr std::string_view kHostTarget = "tarvio_app_lib::pin_host";

// Shared by the failures that have no further detail; replace_from_url appends its own entry
// because it also carries an error code.
void record_replace_failed(const std::string& id, std::string_view source) {
  core::e2e_report::append({{"event", "shared-pin-replace"}, {"id", id}, {"ok", false}, {"source", source}});
}

// A clipboard port that is set takes precedence over the platform's own clipboard, which lets
// tests supply theirs.
std::unique_ptr<platform::Clipboard> clipboard_of(const PinStateHolder& holder) {
  return holder.ports->clipboard ? holder.ports->clipboard() : platform::create_clipboard();
}

std::optional<RgbaImage> decode_export_url(const std::string& data_url) {
  // The length is checked before any decoding, so an oversized string costs no more than this
  // comparison. Both limits are themselves allowed.
  if (data_url.size() < kMinExportUrlBytes || data_url.size() > kMaxExportUrlBytes) return std::nullopt;
  auto image = core::image_data::decode_png_data_url(data_url);
  if (!image) return std::nullopt;
  // Moves the pixels out of the result instead of copying them.
  return std::move(*image);
}

bool copy_export(const PinStateHolder& holder, const std::string& id, const RgbaImage& image) {
  auto clipboard = clipboard_of(holder);
  auto written = core::image_data::copy_image_to_clipboard(*clipboard, image);
  // Two ways to fail: an error, or a result that is false, logged as an empty image. error() may
  // be read only in the first case, hence the choice in the log call.
  if (!written || !*written) {
    velmora::logging::error(kHostTarget, "pin export clipboard write failed",
                            {{"err", written ? std::string("empty image") : written.error()}});
    return false;
  }
  core::e2e_report::append({{"event", "pin-export"}, {"kind", "copy"}, {"id", id}, {"width", image.width},
                            {"height", image.height}});
  return true;
}

// Answers the path to write, or nothing when the test folder is unset or empty, no dialog port is
// set, or the dialog is cancelled. The caller treats these alike.
std::optional<std::string> export_target(const PinStateHolder& holder, platform::App& app) {
  const std::string name = fmt::format("Pin-{}.png", core::save_path::format_timestamp());
  if (platform::e2e_test_mode()) {
    auto folder = platform::env_value("E2E_SAVE_DIR");
    if (!folder || folder->empty()) return std::nullopt;
    // No dialog in test mode: the test folder holds the file.
    return core::saving::in_test_folder(*folder, "pin-", name);
  }
  if (!holder.ports->choose_save_path) return std::nullopt;
  core::saving::SaveDialogRequest request;
  {
    // Held just long enough to copy the label. It has to be released before the dialog, which
    // waits for the main thread.
    std::lock_guard lock(holder.store->mutex);
    request.parent_label = holder.store->value.host_label;
  }
  // The stored label can name a window that the application no longer finds; the dialog is then
  // requested without a parent.
  if (request.parent_label && app.window(*request.parent_label) == nullptr) request.parent_label.reset();
  request.suggested_name = name;
  return holder.ports->choose_save_path(request);
}

// The bytes go to a hidden file beside the target, which then replaces it:
// a failed write leaves no half-written picture under the chosen name.
std::optional<std::string> write_beside(const std::string& target, const std::vector<std::uint8_t>& bytes) {
  const std::filesystem::path path(target);
  platform::ReplaceOptions options;
  // In the target's own folder, because a rename cannot cross file systems, and with the process
  // id so that two processes do not share a name. For Pin.png and process 42 it is
  // ".Pin.png.42.tmp".
  options.temporary = path.parent_path() / fmt::format(".{}.{}.tmp", path.filename().string(), ::getpid());
  auto written = platform::replace_file(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
  // The sense is reversed here: text means failure, nothing means the file is in place.
  if (!written) return written.error().text();
  return std::nullopt;
}

}  // namespace

bool replace_pin_image(const PinStateHolder& holder, platform::App& app, const std::string& id,
                       const RgbaImage& image, std::string_view source) {
  {
    // Covers the lookup and all the member changes, so no one who takes the lock sees the new
    // picture with the old width and height.
    std::lock_guard lock(holder.store->mutex);
    auto url = rgba_to_png_data_url(image);
    if (!url) return false;
    auto& pins = holder.store->value.pins;
    auto found = pins.find(id);
    // The pin may have been closed while its new picture was being read or downloaded, as no lock
    // is held during that time.
    if (found == pins.end()) {
      record_replace_failed(id, source);
      return false;
    }
    found->second.dataUrl = SharedText(std::move(*url));
    found->second.width = image.width;
    found->second.height = image.height;
    // The old text goes with the old picture. Bounds, zIndex and the transform stay, so a picture
    // of other proportions gets the same box.
    found->second.text.reset();
  }
  // Comes after the block that holds the lock; the mutex is not recursive, so anything that locks
  // the store again has to wait until here.
  push_host_snapshot(holder, app);
  core::e2e_report::append({{"event", "shared-pin-replace"}, {"id", id}, {"ok", true}, {"source", source},
                            {"width", image.width}, {"height", image.height}});
  return true;
}

bool replace_from_clipboard(const PinStateHolder& holder, platform::App& app, const std::string& id) {
  auto image = read_clipboard_rgba(*holder.ports);
  if (!image) {
    record_replace_failed(id, "clipboard");
    return false;
  }
  return replace_pin_image(holder, app, id, *image, "clipboard");
}

bool replace_from_path(const PinStateHolder& holder, platform::App& app, const std::string& id,
                       const std::string& path) {
  // Refused at once, with neither a log line nor a test record, unlike an unreadable file.
  if (path.empty() || path.size() > kMaxPathBytes) return false;
  auto image = core::image_file::read_image_file(std::filesystem::path(path));
  if (!image) {
    velmora::logging::warn(kCommandsTarget, "replace from path: unreadable image",
                           {{"err", image.error().message}, {"path", path}});
    record_replace_failed(id, "path");
    return false;
  }
  return replace_pin_image(holder, app, id, *image, "path");
}

bool replace_from_url(const PinStateHolder& holder, platform::App& app, const std::string& id,
                      const std::string& url) {
  // Uses the default limits and can block for up to 10 seconds, so it belongs on a worker thread.
  // No store lock is held meanwhile.
  auto image = download_image(url);
  if (!image) {
    core::e2e_report::append({{"event", "shared-pin-replace"},
                              {"id", id},
                              {"ok", false},
                              {"source", "url"},
                              {"error", download_error_code(image.error())}});
    return false;
  }
  return replace_pin_image(holder, app, id, *image, "url");
}

// Keeps the alpha channel, unlike encode_export_jpeg. An encoder error is passed on as it is.
platform::Result<std::vector<std::uint8_t>> encode_rgba_png(const RgbaImage& image) {
  std::vector<std::uint8_t> png;
  auto encoded = core::image_codec::encode_png_into(image.rgba.data(), image.width, image.height,
                                                    {core::image_codec::PngColour::Rgba, 0}, png);
  if (!encoded) return std::unexpected(encoded.error());
  return png;
}

platform::Result<std::vector<std::uint8_t>> encode_export_jpeg(const RgbaImage& image) {
  // JPEG has no transparency, so a copy is laid over white first and the caller's image stays
  // untouched.
  RgbaImage over_white = image;
  auto& px = over_white.rgba;
  // The condition needs four whole bytes, so a trailing incomplete pixel is left alone, and an
  // empty image skips the loop.
  for (std::size_t at = 0; at + 3 < px.size(); at += 4) {
    const unsigned alpha = px[at + 3];
    // Adding 127 rounds to the nearest value. A channel of 100 at alpha 128 gives (12800 + 32385 +
    // 127) / 255 = 177; alpha 0 gives 255, and alpha 255 leaves the channel as it was.
    for (std::size_t c = 0; c < 3; ++c) px[at + c] = static_cast<std::uint8_t>((px[at + c] * alpha + 255 * (255 - alpha) + 127) / 255);
    px[at + 3] = 255;
  }
  return core::image_codec::encode_jpeg(over_white, kExportJpegQuality);
}

bool export_pin_image(const PinStateHolder& holder, platform::App& app, const std::string& id,
                      const std::string& data_url, const std::string& mode) {
  auto image = decode_export_url(data_url);
  // Decided before export_target runs, so a bad data URL never opens a save dialog.
  if (!image) return false;
  if (mode == "quick") return copy_export(holder, id, *image);
  auto path = export_target(holder, app);
  if (!path) return false;
  const auto format = core::saving::save_format_for(*path);
  // The chosen path sets the format, and whatever save_format_for does not report as JPEG is
  // written as PNG.
  auto bytes = format == core::saving::SaveFormat::Jpeg ? encode_export_jpeg(*image) : encode_rgba_png(*image);
  if (!bytes) return false;
  if (auto failed = write_beside(*path, *bytes)) {
    velmora::logging::error(kHostTarget, "pin export write failed", {{"err", *failed}, {"path", *path}});
    return false;
  }
  core::e2e_report::append({{"event", "pin-export"},
                            {"kind", "save"},
                            {"id", id},
                            {"path", *path},
                            {"format", core::saving::format_text(format)},
                            {"width", image->width},
                            {"height", image->height}});
  return true;
}

void color_copied(const PinStateHolder& holder, const std::string& text) {
  // substr from 0 is valid even for an empty text, which then fails the test below.
  std::string lower = text.substr(0, 4);
  // The cast matters: tolower is undefined for negative char values, which bytes outside ASCII can
  // be.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Looks at the beginning only, in any letter case: "#fff" and "RGB(1,2,3)" pass, while "rgba(…"
  // does not, since its fourth letter is not a bracket. The text is then written unchanged.
  if (!text.starts_with('#') && lower != "rgb(") return;
  if (auto written = clipboard_of(holder)->write_text(text); !written) {
    velmora::logging::error(kHostTarget, "pin host copy color failed", {{"err", written.error().message}});
  }
  core::e2e_report::append({{"event", "shared-pin-color-copied"}, {"text", text}});
}

}  // namespace tarvio::pin::host

namespace tarvio::pin::handlers {
namespace {

host::PinStateHolder& holder_of(Call& call) { return call.app.states().state<host::PinStateHolder>(); }
// A missing argument or one of another type throws here, before the handler has done anything. The
// reference points into call.args and is good only while the call lives.
const std::string& text_arg(Call& call, std::size_t index) { return std::get<std::string>(call.args.at(index)); }

}  // namespace

Answer pin_host_replace_from_clipboard(Call& call) {
  return host::replace_from_clipboard(holder_of(call), call.app, text_arg(call, 0));
}

// Argument 0 is the pin id and argument 1 the path; pin_host_replace_from_url has the same layout
// with the URL second.
Answer pin_host_replace_from_path(Call& call) {
  return host::replace_from_path(holder_of(call), call.app, text_arg(call, 0), text_arg(call, 1));
}

Answer pin_host_replace_from_url(Call& call) {
  return host::replace_from_url(holder_of(call), call.app, text_arg(call, 0), text_arg(call, 1));
}

Answer pin_host_export_image(Call& call) {
  const auto& mode = text_arg(call, 2);
  // Needed because export_pin_image takes every mode other than "quick" as a save.
  if (mode != "quick" && mode != "dialog") return false;
  return host::export_pin_image(holder_of(call), call.app, text_arg(call, 0), text_arg(call, 1), mode);
}

Answer pin_host_color_copied(Call& call) {
  host::color_copied(holder_of(call), text_arg(call, 0));
  // color_copied reports no outcome, so the answer is null whether or not the text was accepted.
  return nullptr;
}

}  // namespace tarvio::pin::handlers
