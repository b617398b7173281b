// SPDX-License-Identifier: MIT
#pragma once
// A pin's picture: replaced from the clipboard, a file or a link; copied out
// or saved (PNG, or JPEG by the file name); and the magnifier's colour text
// put on the clipboard. Failures never reach the page: false or null. Log
// targets "tarvio_app_lib::pin_commands" and "tarvio_app_lib::pin_host".

#include <cstdint>
#include <string>
#include <vector>

#include "core/commands.hpp"
#include "core/image_codec.hpp"
#include "pin/pin_host.hpp"

namespace tarvio::pin::host {

using core::image_codec::RgbaImage;

inline constexpr std::size_t kMaxPathBytes = 32768;
inline constexpr std::size_t kMinExportUrlBytes = 22;
inline constexpr std::size_t kMaxExportUrlBytes = 31457280;
inline constexpr int kExportJpegQuality = 90;

// Stores the picture in the pin (size and data URL; the text goes, the box
// and the look stay). The caller holds no lock. source: "clipboard", "path"
// or "url".
bool replace_pin_image(const PinStateHolder& holder, platform::App& app, const std::string& id,
                       const RgbaImage& image, std::string_view source);

bool replace_from_clipboard(const PinStateHolder& holder, platform::App& app, const std::string& id);
// Main thread in the program: decoding blocks for as long as it takes.
bool replace_from_path(const PinStateHolder& holder, platform::App& app, const std::string& id,
                       const std::string& path);
// Blocking (the download): a worker thread.
bool replace_from_url(const PinStateHolder& holder, platform::App& app, const std::string& id,
                      const std::string& url);

// RGBA PNG bytes, also for an opaque picture.
platform::Result<std::vector<std::uint8_t>> encode_rgba_png(const RgbaImage& image);
// JPEG at quality 90 of the picture laid over white.
platform::Result<std::vector<std::uint8_t>> encode_export_jpeg(const RgbaImage& image);

// "quick" copies the page's rendering to the clipboard, "dialog" saves it
// (in test mode to E2E_SAVE_DIR without a dialog). Blocking: the blocking
// pool.
bool export_pin_image(const PinStateHolder& holder, platform::App& app, const std::string& id,
                      const std::string& data_url, const std::string& mode);

// "#…" or "rgb(…" (any letter case) goes to the clipboard as text.
void color_copied(const PinStateHolder& holder, const std::string& text);

}  // namespace tarvio::pin::host

namespace tarvio::pin::handlers {
using core::commands::Answer;
using core::commands::Call;
Answer pin_host_replace_from_clipboard(Call& call);
Answer pin_host_replace_from_path(Call& call);
Answer pin_host_replace_from_url(Call& call);
Answer pin_host_export_image(Call& call);
Answer pin_host_color_copied(Call& call);
}  // namespace tarvio::pin::handlers
