// SPDX-License-Identifier: MIT
#include "scroll/frame_stitcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/image_codec.hpp"
#include "scroll/stitch_delivery.hpp"
#include "core/image_data.hpp"
#include "scroll_frames.hpp"

namespace tarvio::scroll {
namespace {

using namespace test_frames;

TEST(FrameStitcher, AppendTakesTheFramesLastRowsOrSaysWhyNot) {
  StitchedImage image = StitchedImage::create(noise_image(8, 10, 1), ScrollEngineConfig{});
  const RgbaFrame frame = noise_image(8, 10, 2);
  EXPECT_EQ(append_frame_rows(image, noise_image(9, 10, 2), 3), AppendOutcome{.kind = AppendKind::WidthMismatch});
  // A shift of 11 in a frame of 10 rows means that at least one row in between was never seen, so
  // nothing may be appended; the outcome carries both numbers.
  EXPECT_EQ(append_frame_rows(image, frame, 11),
            (AppendOutcome{.kind = AppendKind::Gap, .shift = 11, .frame_height = 10}));
  // A shift of 0 counts as appended but adds no rows, so the height stays at 10.
  EXPECT_EQ(append_frame_rows(image, frame, 0).kind, AppendKind::Appended);
  EXPECT_EQ(image.height(), 10U);
  ASSERT_EQ(append_frame_rows(image, frame, 3).kind, AppendKind::Appended);
  EXPECT_EQ(image.height(), 13U);
  // Three rows of 8 pixels at 4 bytes are 96 bytes; the image's tail must be the tail of the new
  // frame, not its head.
  EXPECT_TRUE(std::equal(image.pixels.end() - 3 * 8 * 4, image.pixels.end(), frame.rgba.end() - 3 * 8 * 4));
  EXPECT_EQ(image.frames, 1U);  // counting is the caller's half
  // append_frame_rows only adds pixels. This second call raises the frame count and makes the
  // frame the one that the next is compared with, so a caller needs both, in this order.
  accept_appended_frame(image, frame);
  EXPECT_EQ(image.frames, 2U);
  EXPECT_TRUE(image.previous.rgba == frame.rgba);
}

// 20,000 rows, both ends inclusive; a capture that reaches the limit is
// still a picture the PNG coders take both ways, so it can be copied and saved.
TEST(FrameStitcher, HeightLimitIsInclusiveAndFitsThePngCodec) {
  EXPECT_EQ(ScrollEngineConfig{}.max_height, 20000U);
  StitchedImage image = StitchedImage::create(solid(3, 19999, 9), ScrollEngineConfig{});
  const RgbaFrame frame = solid(3, 50, 9);
  EXPECT_EQ(append_frame_rows(image, frame, 1).kind, AppendKind::Appended);
  EXPECT_EQ(image.height(), 20000U);
  // The refusal reports the height that the append would have reached, 20,000 + 1, and leaves the
  // image as it was.
  EXPECT_EQ(append_frame_rows(image, frame, 1),
            (AppendOutcome{.kind = AppendKind::Limit, .new_height = 20001, .max_height = 20000}));
  EXPECT_EQ(image_room(image), 0U);
  const auto result = finish_stitched_image(std::move(image), ScrollEndReason::MaxLength);
  const auto png = core::image_data::encode_png({3, 20000, result.rgba});
  ASSERT_TRUE(png.has_value());
  const auto back = core::image_codec::decode_png(png->data(), png->size());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->height, 20000U);
  EXPECT_TRUE(back->rgba == result.rgba);
}

TEST(FrameStitcher, PixelLimitStopsA2000WideImageAt15000Rows) {
  StitchedImage image = StitchedImage::create(solid(2000, 14999, 9), ScrollEngineConfig{});
  image.previous = {};
  // Room for 15,001 rows is taken up front, so the append does not reallocate and hold two buffers
  // of about 120 MB at once. The previous frame, just as large, was dropped above; the append does
  // not need it.
  image.pixels.reserve(std::size_t{2000} * 15001 * 4);
  const RgbaFrame frame = solid(2000, 2, 9);
  EXPECT_EQ(append_frame_rows(image, frame, 1).kind, AppendKind::Appended);
  EXPECT_EQ(image.height(), 15000U);  // 30 000 000 pixels
  // One more row would make 2000 × 15,001 = 30,002,000 pixels. The pixel limit refuses it, yet
  // max_height in the outcome still names the row limit of 20,000.
  EXPECT_EQ(append_frame_rows(image, frame, 1),
            (AppendOutcome{.kind = AppendKind::Limit, .new_height = 15001, .max_height = 20000}));
}

TEST(FrameStitcher, ZeroLimitsCountAsOneAndWidthZeroHasNoRows) {
  StitchedImage image = StitchedImage::create(solid(4, 3, 1), ScrollEngineConfig{.max_height = 0, .max_pixels = 0});
  EXPECT_EQ(image.max_height, 1U);
  EXPECT_EQ(image.max_pixels, 1U);
  // The first frame is kept whole even though its 3 rows already exceed the limit of 1; only
  // further rows are refused.
  EXPECT_EQ(append_frame_rows(image, solid(4, 3, 1), 1).kind, AppendKind::Limit);

  StitchedImage empty = StitchedImage::create(RgbaFrame{0, 5, {}}, ScrollEngineConfig{});
  EXPECT_EQ(empty.height(), 0U);
  // With width 0 a row has no bytes, so two appended rows add nothing, and the height stays 0
  // whatever height the frame claims.
  EXPECT_EQ(append_frame_rows(empty, RgbaFrame{0, 5, {}}, 2).kind, AppendKind::Appended);
  const ScrollResult result = finish_stitched_image(std::move(empty), ScrollEndReason::Gap);
  EXPECT_EQ(result.height, 0U);
  EXPECT_EQ(result.reason, ScrollEndReason::Gap);
  EXPECT_FALSE(stitched_thumbnail(StitchedImage::create(RgbaFrame{0, 5, {}}, ScrollEngineConfig{})));
}

TEST(FrameStitcher, ThumbnailSizes) {
  struct Case {
    std::uint64_t width, height, thumb_width, thumb_height;
  };
  // Widths above 208 shrink to 208 and the height follows: 5000 × 208 / 800 = 1300. Narrower
  // pictures are not enlarged, and 3 × 208 / 1000, which is below 1, still gives one row.
  for (const Case c : {Case{800, 5000, 208, 1300}, Case{100, 50, 100, 50}, Case{208, 7, 208, 7},
                       Case{1000, 3, 208, 1}, Case{209, 1, 208, 1}}) {
    const std::vector<std::uint8_t> pixels(c.width * c.height * 4, 128);
    const auto thumb = downscale_rgba(pixels.data(), pixels.size(), c.width, c.height);
    ASSERT_TRUE(thumb) << c.width << "x" << c.height;
    EXPECT_EQ(thumb->width, c.thumb_width);
    EXPECT_EQ(thumb->height, c.thumb_height);
  }
  const std::vector<std::uint8_t> pixels(400, 1);
  EXPECT_FALSE(downscale_rgba(pixels.data(), pixels.size(), 0, 100));
  EXPECT_FALSE(downscale_rgba(pixels.data(), pixels.size(), 10, 0));
  EXPECT_FALSE(downscale_rgba(pixels.data(), pixels.size(), 10, 11));  // 440 bytes needed
}

TEST(FrameStitcher, ThumbnailPixelsAreTruncatedBlockMeansWithOpaqueAlpha) {
  // 416 × 2 → 208 × 1: each target pixel covers 2 × 2 source pixels.
  std::vector<std::uint8_t> pixels(416 * 2 * 4, 0);
  // Writes the three colour bytes only. Alpha stays 0 in the source, so the 255 expected in the
  // thumbnail cannot come from averaging.
  const auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &pixels[(y * 416 + x) * 4];
    p[0] = r, p[1] = g, p[2] = b;
  };
  put(0, 0, 10, 0, 255), put(1, 0, 11, 0, 255), put(0, 1, 12, 3, 255), put(1, 1, 12, 0, 254);
  // The only coloured pixel of the last 2 × 2 block: 200/4 = 50, 100/4 = 25, and 7/4 is cut to 1.
  put(415, 1, 200, 100, 7);
  const auto thumb = downscale_rgba(pixels.data(), pixels.size(), 416, 2);
  ASSERT_TRUE(thumb);
  const std::vector<std::uint8_t> first(thumb->rgba.begin(), thumb->rgba.begin() + 4);
  const std::vector<std::uint8_t> last(thumb->rgba.end() - 4, thumb->rgba.end());
  EXPECT_EQ(first, (std::vector<std::uint8_t>{11, 0, 254, 255}));  // 45/4, 3/4, 1019/4
  EXPECT_EQ(last, (std::vector<std::uint8_t>{50, 25, 1, 255}));
}

// Holds the members that mark_scroll_done writes. The function accepts this type as well as the
// real session, so a new member used there has to be added here too.
struct SessionFields {
  ScrollPhase phase = ScrollPhase::Capturing;
  std::uint64_t frames = 0, width = 0, height = 0;
  std::optional<ScrollEndReason> reason;
  std::optional<std::string> thumbnail;
  std::optional<core::EncodedImage> done_image;
  std::optional<std::string> error;
};

TEST(FrameStitcher, DeliveryHandsOverTheImageAndItsPreview) {
  const RgbaFrame page = noise_image(416, 30, 8);
  SessionFields session;
  mark_scroll_done(session, ScrollResult{page.rgba, 416, 30, 4, ScrollEndReason::MaxLength});
  EXPECT_EQ(session.phase, ScrollPhase::Done);
  EXPECT_EQ(session.frames, 4U);
  EXPECT_EQ(session.reason, ScrollEndReason::MaxLength);
  EXPECT_FALSE(session.error);
  // Coded once, as PNG: the pixels are not kept.
  ASSERT_TRUE(session.done_image);
  EXPECT_EQ(session.done_image->width, 416U);
  EXPECT_EQ(session.done_image->height, 30U);
  const auto& png = session.done_image->png;
  const auto picture = core::image_codec::decode_png(png.data(), png.size());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 416U);
  EXPECT_TRUE(picture->rgba == page.rgba);

  ASSERT_TRUE(session.thumbnail);
  // The preview travels as a PNG data URL, and PNG is lossless, so the decoded pixels can be
  // compared byte for byte with a fresh downscale of the page.
  const auto preview = core::image_data::decode_png_data_url(*session.thumbnail);
  ASSERT_TRUE(preview);
  const auto expected = downscale_rgba(page.rgba.data(), page.rgba.size(), 416, 30);
  EXPECT_EQ(preview->width, 208U);
  EXPECT_EQ(preview->height, 15U);
  EXPECT_TRUE(preview->rgba == expected->rgba);
}

TEST(FrameStitcher, DeliveryOfPixelsThatDoNotFillTheSizeIsAnInvalidFrame) {
  struct Case {
    const char* name;
    ScrollResult result;
  };
  const std::vector<Case> cases = {
      {"short buffer", ScrollResult{std::vector<std::uint8_t>(20), 3, 2, 1, ScrollEndReason::Bottom}},
      {"size beyond 32 bits", ScrollResult{std::vector<std::uint8_t>(64), 70000, 70000, 1, ScrollEndReason::Bottom}},
  };
  // A picture of 3 × 2 needs 24 bytes and gets 20. For 70,000 × 70,000 the pixel count alone,
  // 4,900,000,000, no longer fits 32 bits, so the size has to be checked in a wider type.
  for (const auto& c : cases) {
    SessionFields session;
    // An image from before is put in place, so the check below shows that a failed delivery clears
    // it.
    session.done_image = core::EncodedImage{1, 1, {}};
    mark_scroll_done(session, c.result);
    EXPECT_EQ(session.phase, ScrollPhase::Error) << c.name;
    EXPECT_EQ(session.error, "invalid-frame") << c.name;
    EXPECT_FALSE(session.done_image) << c.name;
    // The size is recorded even when the delivery fails.
    EXPECT_EQ(session.height, c.result.height) << c.name;
  }
}

}  // namespace
}  // namespace tarvio::scroll
