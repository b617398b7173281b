// SPDX-License-Identifier: MIT
#include "core/image_data.hpp"

#include <gtest/gtest.h>

#include <span>
#include <zlib.h>

#include "platform/fake/capture_fakes.hpp"
#include "test_support/png_fixture.hpp"

namespace tarvio::core::image_data {
namespace {

// Drives the image codec both ways: pixels are encoded to PNG and decoded again, and small
// hand-built files cover formats and sizes that the encoder is not asked for here. Most round
// trips start from this pattern, whose colours change from pixel to pixel so that swapped channels
// or shifted rows show up, and whose alpha decides between RGB and RGBA output. Other tests cover
// strict data URL and base64 parsing, size limits, the clipboard copy and a JPEG header. The
// clipboard tests share one fake desktop, which their fixture resets around them.
RgbaImage gradient(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    // The casts wrap at 256 on purpose: pixel 40 gets red 280 - 256 = 24, green 13 and blue 215.
    image.rgba[i * 4] = std::uint8_t(i * 7);
    image.rgba[i * 4 + 1] = std::uint8_t(i / 3);
    image.rgba[i * 4 + 2] = std::uint8_t(255 - i);
    image.rgba[i * 4 + 3] = alpha;
  }
  return image;
}

std::string url_of(const std::vector<std::uint8_t>& png) { return png_data_url(png); }

TEST(PngDataUrl, OpaqueImageRoundTripsThroughRgb) {
  // Tall enough for several row bands, so the parallel encoder is exercised.
  RgbaImage image = gradient(37, 300);
  auto png = encode_png(image);
  ASSERT_TRUE(png);
  // Offset 25 follows the 8-byte signature, 4 bytes of chunk length, 4 of chunk type, 4 each for
  // width and height, and 1 for bit depth.
  EXPECT_EQ((*png)[25], 2) << "colour type RGB";
  auto back = decode_png_data_url(url_of(*png));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->width, 37u);
  EXPECT_EQ(back->height, 300u);
  // The file holds no alpha, so the decoder has to fill in 255 for the buffers to match.
  EXPECT_EQ(back->rgba, image.rgba);
}

TEST(PngDataUrl, ABufferThatDoesNotHoldItsSizeIsRefused) {
  // The right size is 4 * 5 * 4 = 80 bytes. An empty buffer, one byte too few (79) and one pixel
  // too many (84) must all be refused, since rows are found by arithmetic on the declared size.
  for (const std::size_t bytes : {std::size_t{0}, std::size_t{4 * 5 * 4 - 1}, std::size_t{4 * 5 * 4 + 4}}) {
    RgbaImage image = gradient(4, 5);
    image.rgba.resize(bytes, 255);
    EXPECT_FALSE(encode_png(image)) << bytes;
    EXPECT_FALSE(clipboard_png(image)) << bytes;
  }
}

TEST(PngDataUrl, OneTranslucentPixelMakesTheFileRgba) {
  RgbaImage image = gradient(5, 4);
  // This is the alpha byte of pixel 7, at index 31. One step below 255 is enough: dropping the
  // alpha would no longer be lossless.
  image.rgba[4 * 7 + 3] = 254;
  auto png = encode_png(image);
  ASSERT_TRUE(png);
  EXPECT_EQ((*png)[25], 6) << "colour type RGBA";
  auto back = decode_png_data_url(url_of(*png));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rgba, image.rgba);
}

// The two files are compared by their decoded pixels, not their bytes, so bands are free to
// compress differently. Alpha 128 throughout also shows that colours are not changed by
// translucency.
TEST(PngDataUrl, SingleThreadAndBandedEncodingDecodeAlike) {
  RgbaImage image = gradient(64, 513, 128);
  std::vector<std::uint8_t> one, many;
  ASSERT_TRUE(core::image_codec::encode_png_into(image.rgba.data(), 64, 513, {core::image_codec::PngColour::Rgba, 1}, one));
  ASSERT_TRUE(core::image_codec::encode_png_into(image.rgba.data(), 64, 513, {core::image_codec::PngColour::Rgba, 8}, many));
  auto a = core::image_codec::decode_png(one.data(), one.size());
  auto b = core::image_codec::decode_png(many.data(), many.size());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->rgba, image.rgba);
  EXPECT_EQ(b->rgba, image.rgba);
}

// Rows handed over a few at a time by a source must give the very file that
// the picture in memory gives, for any band count and a height that is no
// multiple of a chunk; a failing source or sink fails the encode.
TEST(PngStreamed, MatchesTheInMemoryEncodeAndFailsWithItsSourceOrSink) {
  RgbaImage image = gradient(70, 517);
  // Copies the requested rows from the picture. A row is 70 * 4 = 280 bytes, so row 10 starts at
  // byte 2800. The output is replaced rather than appended to, and the band number is ignored
  // because the data does not depend on it.
  auto rows = [&](unsigned, std::uint32_t first, std::uint32_t count, std::vector<std::uint8_t>& rgba) {
    const auto* from = image.rgba.data() + std::size_t{first} * 70 * 4;
    rgba.assign(from, from + std::size_t{count} * 70 * 4);
    return true;
  };
  using core::image_codec::PngColour;
  // The pattern is opaque, so the RGB options lose nothing and the same comparison with the source
  // pixels holds for all three.
  for (const auto& options : {core::image_codec::PngOptions{PngColour::Rgb, 1}, core::image_codec::PngOptions{PngColour::Rgb, 3},
                              core::image_codec::PngOptions{PngColour::Rgba, 8}}) {
    const unsigned threads = options.threads;
    std::vector<std::uint8_t> in_memory, streamed;
    ASSERT_TRUE(core::image_codec::encode_png_into(image.rgba.data(), 70, 517, options, in_memory));
    // Joins the pieces in the order they arrive, so a piece sent out of turn would break the byte
    // comparison below.
    auto sink = [&](std::span<const std::uint8_t> piece) {
      streamed.insert(streamed.end(), piece.begin(), piece.end());
      return true;
    };
    ASSERT_TRUE(core::image_codec::encode_png_streamed(70, 517, options, rows, sink));
    EXPECT_EQ(streamed, in_memory) << threads << " threads";
    auto back = core::image_codec::decode_png(streamed.data(), streamed.size());
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->rgba, image.rgba);
  }

  bool sink_called = false;
  // Fails for chunks that start at row 300 or later, so the source breaks after part of the
  // picture could be read.
  auto failing_rows = [&](unsigned band, std::uint32_t first, std::uint32_t count, std::vector<std::uint8_t>& rgba) {
    return first < 300 && rows(band, first, count, rgba);
  };
  // The assignment both records the call and returns true, so a failure here has to come from the
  // source and not from the sink.
  EXPECT_FALSE(core::image_codec::encode_png_streamed(70, 517, {core::image_codec::PngColour::Rgb, 4}, failing_rows,
                                                      [&](std::span<const std::uint8_t>) { return sink_called = true; }));
  EXPECT_FALSE(sink_called) << "nothing is written for a picture that could not be read";
  // The opposite case: the rows are fine but the sink refuses its first piece.
  EXPECT_FALSE(core::image_codec::encode_png_streamed(70, 517, {}, rows, [](std::span<const std::uint8_t>) { return false; }));
}

TEST(PngDataUrl, RefusesEveryOtherForm) {
  auto png = *encode_png(gradient(2, 2));
  std::string good = url_of(png);
  // 22 is the length of "data:image/png;base64,", which leaves the bare base64 text to put behind
  // other prefixes.
  std::string body = good.substr(22);
  struct Case {
    std::string url;
    bool unsupported;  // "unsupported data url" rather than a decoder message
  };
  std::string unpadded = good;
  while (unpadded.back() == '=') unpadded.pop_back();
  // The next variant depends on this too: it looks for the first equals sign, and the prefix
  // contains none, so the search lands on the padding.
  ASSERT_NE(unpadded, good) << "fixture needs padding";
  std::string bad_bits = good;
  // The symbol before the padding carries leftover bits; make them non-zero.
  // 'B' is the value 1: a set bit that padding forbids.
  bad_bits[bad_bits.find('=') - 1] = 'B';
  // The prefix must match exactly, including case and without extra parameters. Behind a good
  // prefix the base64 is strict as well: the line break is inserted, which changes the length,
  // while the space replaces a symbol and keeps it. Neither may be skipped as white space.
  const Case cases[] = {
      {"", true},
      {"data:image/png;base64", true},
      {"data:image/jpeg;base64," + body, true},
      {"DATA:IMAGE/PNG;BASE64," + body, true},
      {"data:image/png;charset=x;base64," + body, true},
      {unpadded, false},
      {good.substr(0, 40) + "\n" + good.substr(40), false},
      {good.substr(0, 40) + " " + good.substr(41), false},
      {bad_bits, false},
      {good + "====", false},
      {"data:image/png;base64,", false},        // no bytes: the PNG decoder refuses
      {"data:image/png;base64,AAAA", false},    // not a PNG
  };
  for (const Case& c : cases) {
    auto result = decode_png_data_url(c.url);
    ASSERT_FALSE(result) << c.url.substr(0, 60);
    // Just the prefix error has a pinned text. Later failures must say something else, and must
    // not be empty.
    if (c.unsupported)
      EXPECT_EQ(result.error(), "unsupported data url") << c.url.substr(0, 60);
    else
      EXPECT_NE(result.error(), "unsupported data url") << c.url.substr(0, 60);
    EXPECT_FALSE(result.error().empty());
  }
  // The unchanged URL still decodes, so the refusals above come from the alterations.
  EXPECT_TRUE(decode_png_data_url(good));
}

TEST(PngDataUrl, PaletteGreyAnd16BitFilesDecodeToRgba8) {
  // 2×1 palette, 8-bit indices 1 and 0.
  auto palette = test_png::build(2, 1, 8, 3, {0, 1, 0}, {10, 20, 30, 40, 50, 60});
  // The leading 0 in the row data is PNG's filter byte, here meaning no filter. Index 1 then picks
  // the second palette entry (40, 50, 60) and index 0 the first.
  auto p = core::image_codec::decode_png(palette.data(), palette.size());
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->rgba, (std::vector<std::uint8_t>{40, 50, 60, 255, 10, 20, 30, 255}));
  // 1×1 RGB 16-bit.
  auto deep = test_png::build(1, 1, 16, 2, {0, 0x12, 0x34, 0xab, 0xcd, 0xff, 0xff});
  auto d = core::image_codec::decode_png(deep.data(), deep.size());
  ASSERT_TRUE(d) << d.error().message;
  // Samples are stored high byte first and come out as 8 bits: 0x1234 gives 0x12 and 0xabcd gives
  // 0xab. The missing alpha becomes 255.
  EXPECT_EQ(d->rgba, (std::vector<std::uint8_t>{0x12, 0xab, 0xff, 255}));
  // 2×1 grey + alpha.
  auto grey = test_png::build(2, 1, 8, 4, {0, 7, 100, 9, 255});
  auto g = core::image_codec::decode_png(grey.data(), grey.size());
  ASSERT_TRUE(g) << g.error().message;
  // Grey is repeated into red, green and blue, and alpha is kept: the pair 7, 100 becomes 7, 7, 7,
  // 100.
  EXPECT_EQ(g->rgba, (std::vector<std::uint8_t>{7, 7, 7, 100, 9, 9, 9, 255}));
}

// A header may declare any size: beyond the pixel budget, or more than the
// file could hold, it is refused with an error at once, before pixels are
// allocated (a 16384 × 16384 header used to cost a zeroed gigabyte).
TEST(PngDataUrl, HostileSizesAreRefusedBeforeAllocation) {
  struct Case {
    std::uint32_t w, h;
    std::uint8_t depth, colour;
    const char* error;
  };
  // The first two rows break the side limit of 32768 with very few pixels. 8192 x 8193 is one row
  // over the budget of 67108864 pixels, while 8192 x 8192 meets it exactly and so gets as far as
  // the check against the file's length.
  const Case cases[] = {
      {32769, 1, 8, 0, "image too large"},
      {1, 32769, 8, 0, "image too large"},
      {16384, 16384, 8, 6, "image too large"},
      {8192, 8193, 1, 0, "image too large"},
      {100000, 100000, 8, 0, "image too large"},
      {0x7fffffff, 0x7fffffff, 8, 0, "image too large"},
      {8192, 8192, 8, 6, "PNG data too short for 8192x8192"},
      {4096, 4096, 1, 0, "PNG data too short for 4096x4096"},
  };
  for (const Case& c : cases) {
    // The image data is two bytes whatever the header declares, so these files stay tiny.
    auto png = test_png::build(c.w, c.h, c.depth, c.colour, {0, 0});
    auto result = decode_png_data_url(png_data_url(png));
    ASSERT_FALSE(result) << c.w << "x" << c.h;
    // Searching backwards from position 0 can match just at the start, which makes this a prefix
    // test. The message may go on after the expected text.
    EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
  }
  // 16384 * 4096 is exactly 67108864 pixels, and one more row goes over.
  EXPECT_TRUE(core::image_codec::size_allowed(16384, 4096));
  EXPECT_FALSE(core::image_codec::size_allowed(16384, 4097));
  EXPECT_FALSE(core::image_codec::size_allowed(16384, 16384));
  // Pictures may be taller than a screen (a scrolling capture), not larger.
  EXPECT_FALSE(core::image_codec::size_allowed(700, 20000));
  // 700 x 20000 is just 14 million pixels, so the refusal above comes from the side length and not
  // from the budget. The picture rule allows sides up to 32768 under the same budget.
  EXPECT_TRUE(core::image_codec::picture_size_allowed(700, 20000));
  EXPECT_TRUE(core::image_codec::picture_size_allowed(2048, 32768));
  EXPECT_FALSE(core::image_codec::picture_size_allowed(2048, 32769));
  // The height is within the picture limit here, but 4096 * 16385 is 4096 pixels over the budget.
  EXPECT_FALSE(core::image_codec::picture_size_allowed(4096, 16385));
}

// The size check never refuses a real file: deflate's best case (all zeros)
// still decodes.
TEST(PngDataUrl, BestCaseCompressionStillDecodes) {
  const std::uint32_t side = 2048;
  // A row is one filter byte plus 2048 grey bytes, so the extra one in side + 1 is the filter
  // byte: 2049 * 2048 = 4196352 bytes.
  std::vector<std::uint8_t> raw(std::size_t{side + 1} * side, 0);
  // Goes in as the room available and comes back as the bytes written, which is why the buffer is
  // cut to it after compressing.
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  ASSERT_EQ(compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 9), Z_OK);
  packed.resize(packed_size);
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  test_png::put32(ihdr, side);
  test_png::put32(ihdr, side);
  // Bit depth 8, then colour type 0 for grey, then zeros for compression, filter method and no
  // interlacing.
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  test_png::chunk(png, "IHDR", ihdr);
  test_png::chunk(png, "IDAT", packed);
  test_png::chunk(png, "IEND", {});
  auto image = decode_png_data_url(png_data_url(png));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, side);
  // Grey without alpha must still decode as opaque, even though its samples are zero.
  EXPECT_EQ(image->rgba[3], 255);
}

TEST(Base64, MatchesTheStandardAlphabetWithPadding) {
  std::string out;
  const std::string text = "Man?>f";
  // Taking prefixes of 0 to 6 bytes covers each remainder modulo 3: none needs no padding, one
  // byte needs two signs and two bytes need one.
  for (std::size_t n = 0; n <= text.size(); ++n) {
    // The encoder appends to the string, so the previous result has to be removed first.
    out.clear();
    core::image_codec::base64_encode_append(reinterpret_cast<const std::uint8_t*>(text.data()), n, out);
    static const char* expected[] = {"", "TQ==", "TWE=", "TWFu", "TWFuPw==", "TWFuPz4=", "TWFuPz5m"};
    EXPECT_EQ(out, expected[n]);
    auto back = core::image_codec::base64_decode(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), text.substr(0, n));
  }
  // A symbol may not follow padding, and in the next case a single symbol carries 6 bits, too few
  // for a byte.
  EXPECT_FALSE(core::image_codec::base64_decode("TQ=A"));
  EXPECT_FALSE(core::image_codec::base64_decode("T==="));
  EXPECT_FALSE(core::image_codec::base64_decode("TR=="));  // leftover bits
  EXPECT_FALSE(core::image_codec::base64_decode("TWF-"));  // URL alphabet
}

// The fake desktop keeps its write count and picture between tests, so it is reset before and
// after each one.
class ClipboardCopy : public ::testing::Test {
 protected:
  void SetUp() override { platform::fake::reset(); }
  void TearDown() override { platform::fake::reset(); }
};

TEST_F(ClipboardCopy, EmptyImageWritesNothing) {
  auto clipboard = platform::create_clipboard();
  // A zero width makes the picture empty even though the height is 5.
  auto result = copy_image_to_clipboard(*clipboard, RgbaImage{0, 5, {}});
  ASSERT_TRUE(result);
  // An empty picture is not an error: the call succeeds and its value says that nothing was
  // written.
  EXPECT_FALSE(*result);
  EXPECT_EQ(platform::fake::desktop().clipboard_writes, 0);
}

// The file encoder would choose RGB for this opaque picture, but the clipboard copy keeps the
// alpha channel, hence colour type 6.
TEST_F(ClipboardCopy, OpaqueImageIsStillWrittenAsRgba) {
  auto clipboard = platform::create_clipboard();
  RgbaImage image = gradient(3, 3);
  auto result = copy_image_to_clipboard(*clipboard, image);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  const auto& png = platform::fake::desktop().clipboard_png;
  ASSERT_TRUE(png);
  EXPECT_EQ((*png)[25], 6);
  auto back = core::image_codec::decode_png(png->data(), png->size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rgba, image.rgba);
}

// JPEG loses detail, so the pixels are not compared. The test checks for the start-of-image
// marker, 0xff 0xd8.
TEST(Jpeg, EncodesAFile) {
  auto jpeg = core::image_codec::encode_jpeg(gradient(16, 16), 90);
  ASSERT_TRUE(jpeg) << jpeg.error().message;
  ASSERT_GT(jpeg->size(), 4u);
  EXPECT_EQ((*jpeg)[0], 0xff);
  EXPECT_EQ((*jpeg)[1], 0xd8);
}

}  // namespace
}  // namespace tarvio::core::image_data
