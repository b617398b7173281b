// SPDX-License-Identifier: MIT
#pragma once
// From stitched pixels to what the scroll session shows and hands over: the
// preview as a PNG data URL, and the delivered result. Any thread; the session
// is written only by mark_scroll_done, whose caller holds the session lock.

#include <cstdint>
#include <optional>
#include <string>

#include "core/image_codec.hpp"
#include "core/scroll_session.hpp"
#include "scroll/frame_stitcher.hpp"
#include "scroll/scroll_codes.hpp"

namespace tarvio::scroll {

// "data:image/png;base64,…" of the picture; nothing when it cannot be encoded.
std::optional<std::string> encode_thumbnail_data_url(const core::image_codec::RgbaImage& picture);
// The preview of the image stitched so far.
std::optional<std::string> stitched_thumbnail(const StitchedImage& image);

// What delivery writes into the session: the finished picture as PNG bytes
// (its pixels are freed once coded). done_image is empty, and error says why,
// when the pixels do not fill width × 4 × height as 32-bit sizes
// ("invalid-frame") or cannot be coded ("encode-failed").
struct ScrollDelivery {
  std::uint64_t frames = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  ScrollEndReason reason = ScrollEndReason::Bottom;
  std::optional<std::string> thumbnail;
  std::optional<core::EncodedImage> done_image;
  std::string error;
};

inline constexpr const char* kInvalidFrameError = "invalid-frame";
inline constexpr const char* kEncodeFailedError = "encode-failed";

// Encodes the final preview and the picture (the banded PNG encoder on every
// core) and checks the size; touches no session, so the engine may run it
// before it takes the session lock.
ScrollDelivery prepare_scroll_delivery(ScrollResult result);

// Session: the scroll session record (frames, width, height, reason,
// thumbnail, done_image, phase, error). Call with its lock held.
template <class Session>
void apply_scroll_delivery(Session& session, ScrollDelivery delivery) {
  session.frames = delivery.frames;
  session.width = delivery.width;
  session.height = delivery.height;
  session.reason = delivery.reason;
  session.thumbnail = std::move(delivery.thumbnail);
  session.done_image = std::move(delivery.done_image);
  if (session.done_image) {
    session.phase = ScrollPhase::Done;
  } else {
    session.phase = ScrollPhase::Error;
    session.error = std::move(delivery.error);
  }
}

template <class Session>
void mark_scroll_done(Session& session, ScrollResult result) {
  apply_scroll_delivery(session, prepare_scroll_delivery(std::move(result)));
}

}  // namespace tarvio::scroll
