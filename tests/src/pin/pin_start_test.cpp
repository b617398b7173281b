// SPDX-License-Identifier: MIT
#include "pin/pin_start.hpp"
#include "pin/pin_window.hpp"

#include <gtest/gtest.h>

#include "core/image_data.hpp"
#include "pin_fixture.hpp"

namespace tarvio::pin::host {
namespace {

using testing::PinTest;
using testing::png_of;
namespace fake = platform::fake;
using Monitors = std::vector<core::capture::MonitorInfo>;

// Checks how a pin request becomes a pin. Tables first cover the plain functions that read a
// colour, trim and cut text, read a cursor override and choose the place. The fixture tests then
// set the fake clipboard, call start_pin and look at the store, the event records and the host
// window. A request finishes later on the loop, so they wait for its outcome before they look.
// Pins and their numbers carry over from one request to the next within a test.
TEST(PinColour, HexAndFunctionFormsOnly) {
  struct Case {
    std::string_view text;
    std::optional<Rgb> colour;
  };
  // Accepted are six hex digits in either case, or lower-case rgb( with exactly three whole
  // numbers from 0 to 255, where blanks, tabs and a plus sign do no harm. An empty optional marks
  // text that is no colour. For #1E90ff the pairs 1E, 90 and ff give 30, 144 and 255.
  const std::vector<Case> cases = {
      {"#1E90ff", Rgb{30, 144, 255}},  {"rgb(0, 128, 255)", Rgb{0, 128, 255}},
      {"rgb(+1,\t2 ,3)", Rgb{1, 2, 3}}, {"rgb(255,255,255)", Rgb{255, 255, 255}},
      {"rgb(0,128)", {}},              {"rgb(256, 0, 0)", {}},
      {"RGB(1,2,3)", {}},              {"rgb(1,2,3,)", {}},
      {"#12345", {}},                  {"#1234567", {}},
      {"#12345g", {}},                 {"rgb(-1,2,3)", {}},
      {"rgb(1.5,2,3)", {}},            {"rgb()", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_colour(c.text), c.colour) << c.text;
}

TEST(PinText, TrimsUnicodeSpaceAndCountsCharacters) {
  EXPECT_EQ(trim_unicode("\xe3\x80\x80 \t#1E90ff\xc2\xa0\n"), "#1E90ff");
  EXPECT_EQ(trim_unicode(" \xe2\x80\xa8 "), "");
  // The limit counts characters, not bytes: two characters of three bytes each stay whole, six
  // bytes in all.
  EXPECT_EQ(first_characters("\xe4\xbd\xa0\xe5\xa5\xbd!", 2), "\xe4\xbd\xa0\xe5\xa5\xbd");
  EXPECT_EQ(first_characters(std::string(1000, 'x'), 400).size(), 400u);
}

TEST(PinCursorOverride, ExactlyTwoIntegers) {
  EXPECT_EQ(parse_cursor_override("100, 200"), (platform::Position{100, 200}));
  EXPECT_EQ(parse_cursor_override("-5,x,7"), (platform::Position{-5, 7}));  // parts that fail are skipped
  EXPECT_FALSE(parse_cursor_override("100"));
  EXPECT_FALSE(parse_cursor_override("a,b"));
  EXPECT_FALSE(parse_cursor_override("1,2,3"));
}

TEST(PinPlacement, CaptureRegionOrCursor) {
  const Monitors one{{0, 0, 1920, 1080, 1, 1.0}};
  struct Case {
    const char* what;
    // Size of the picture in pixels. A capture on a scaled display is divided by the scale: at
    // 1.25 the region 100, 50, 800x600 becomes 80, 40, 640x480. Sides under 40 grow to 40.
    std::int64_t w, h;
    std::optional<LastCapture> capture;
    Monitors monitors;
    platform::Position cursor;
    Rect bounds;
    std::string_view kind;
  };
  // The copied region decides only if its size equals the picture's and its display is in the
  // list; otherwise the pin goes to the cursor. There it is moved back inside a display: with the
  // cursor at 1900, 1070 a 300x200 pin starts at 1920 - 300 = 1620 and 1080 - 200 = 880. Off every
  // display the nearest one counts, here with its right edge at 3200, so x is 3200 - 300 = 2900.
  const std::vector<Case> cases = {
      {"copied snip at scale 1.25", 800, 600, LastCapture{{100, 50, 800, 600}, 1},
       Monitors{{0, 0, 2400, 1350, 1, 1.25}}, {}, {80, 40, 640, 480}, "capture"},
      {"tiny snip grows to 40", 20, 10, LastCapture{{5, 6, 20, 10}, 1}, one, {}, {5, 6, 40, 40}, "capture"},
      {"other size: cursor", 300, 200, LastCapture{{5, 6, 20, 10}, 1}, one, {100, 200}, {100, 200, 300, 200}, "cursor"},
      {"unknown display: cursor", 20, 10, LastCapture{{5, 6, 20, 10}, 9}, one, {1, 2}, {1, 2, 40, 40}, "cursor"},
      {"kept inside the right edge", 300, 200, {}, one, {1900, 1070}, {1620, 880, 300, 200}, "cursor"},
      {"off every display: nearest, inside", 300, 200, {},
       Monitors{{0, 0, 1920, 1080, 1, 1.0}, {1920, 0, 1280, 1024, 2, 1.0}}, {5000, -50}, {2900, 0, 300, 200},
       "cursor"},
      {"wider than its display", 4000, 100, {}, one, {10, 10}, {0, 10, 1920, 100}, "cursor"},
      {"no display", 300, 200, {}, {}, {10, 10}, {0, 0, 40, 40}, "cursor"},
  };
  for (const auto& c : cases) {
    const auto placed = place_pin(c.w, c.h, c.capture, c.monitors, c.cursor);
    EXPECT_EQ(placed.bounds, c.bounds) << c.what;
    EXPECT_EQ(placed.kind, c.kind) << c.what;
  }
}

class PinStart : public PinTest {
 protected:
  // A request with nothing to pin leaves pin-requested and a successful one pin-created, so the
  // sum grows either way.
  std::size_t outcomes() const { return records("pin-created").size() + records("pin-requested").size(); }
  // Compares with the count before the call, because earlier requests of the same test have left
  // records too. The last drain runs what is still queued once the record is there. The ASSERT
  // leaves only this helper, not the test that calls it.
  void start_and_wait() {
    const auto before = outcomes();
    start_pin(holder, app);
    ASSERT_TRUE(loop.drain_until([&] { return outcomes() > before; }));
    loop.drain();
  }
  PinRecord only_pin() {
    auto s = store();
    EXPECT_EQ(s.pins.size(), 1u);
    return s.pins.begin()->second;
  }
  core::image_codec::RgbaImage picture(const PinRecord& pin) {
    return *core::image_data::decode_png_data_url(pin.dataUrl.str());
  }
};

TEST_F(PinStart, NothingToPinRecordsTheRequestOnly) {
  start_and_wait();
  EXPECT_EQ(events(), (std::vector<std::string>{"pin-requested"}));
  EXPECT_EQ(records()[0]["hasImage"], false);
  EXPECT_EQ(host_window(), nullptr);
}

TEST_F(PinStart, AClipboardImageLandsOverTheCopiedRegion) {
  fake::desktop().clipboard_png = png_of(300, 200);
  values->last_capture = LastCapture{{100, 100, 300, 200}, 1};
  start_and_wait();
  auto pin = only_pin();
  EXPECT_EQ(pin.id, "pin-1");
  EXPECT_EQ(pin.bounds, (Rect{100, 100, 300, 200}));
  // Half the width and half the height, measured from the pin's own corner and not from the
  // desktop's.
  EXPECT_EQ(pin.transformOrigin, (Origin{150, 100}));
  EXPECT_EQ(picture(pin).width, 300u);
  auto created = records("pin-created")[0];
  EXPECT_EQ(created["placement"], "capture");
  EXPECT_EQ(created["bounds"], (nlohmann::json{{"x", 100}, {"y", 100}, {"width", 300}, {"height", 200}}));
  ASSERT_TRUE(host_window());
  EXPECT_EQ(events().front(), "pin-host-created");
  EXPECT_EQ(pushed().size(), 1u);
}

TEST_F(PinStart, TheNewPinTakesTheKeyboardFocus) {
  // The count runs on through the test, so the second pin brings it to 2 and the third must leave
  // it there. The window has to exist before this is called.
  const auto focus_count = [&] {
    auto ops = host_window()->taken_operations();
    return std::count(ops.begin(), ops.end(), "set_focus");
  };
  fake::desktop().clipboard_text = "first";
  start_and_wait();
  auto window = host_window();
  ASSERT_TRUE(window);
  window->options.on_load_finished(*window);
  EXPECT_TRUE(window->visible);
  EXPECT_EQ(focus_count(), 1);
  // A later pin goes into the shown window and takes the keys too.
  fake::desktop().clipboard_text = "second";
  start_and_wait();
  EXPECT_EQ(focus_count(), 2);
  // Hidden by the user, the window stays hidden and takes nothing.
  toggle_pins_visibility(holder, app);
  fake::desktop().clipboard_text = "third";
  start_and_wait();
  EXPECT_FALSE(window->visible);
  EXPECT_EQ(focus_count(), 2);
}

TEST_F(PinStart, TextBecomesASwatchACardOrAFilePicture) {
  const auto png = png_of(7, 5);
  test_support::write_file(dir / "shot.png", std::string(png.begin(), png.end()));
  test_support::write_file(dir / "shot.jpg", std::string(png.begin(), png.end()));
  struct Case {
    std::string text;
    std::int64_t w, h;
    std::optional<std::string> card_text;
  };
  // A colour gives a 320x180 swatch without text, other text a 480x160 card cut to 400 characters,
  // and the path of a PNG a pin of the picture's own size. RGB in capitals is no colour here, and
  // the .jpg path becomes a card because its bytes do not match its name.
  const std::vector<Case> cases = {
      {" #1E90ff \n", 320, 180, {}},
      {"rgb(0, 128, 255)", 320, 180, {}},
      {"RGB(1,2,3)", 480, 160, "RGB(1,2,3)"},
      {(dir / "shot.png").string(), 7, 5, {}},
      {(dir / "shot.jpg").string(), 480, 160, (dir / "shot.jpg").string()},  // a PNG named .jpg
      {std::string(1000, 'y'), 480, 160, std::string(400, 'y')},
  };
  for (const auto& c : cases) {
    fake::desktop().clipboard_text = c.text;
    start_and_wait();
    auto pin = only_pin();
    EXPECT_EQ(pin.width, c.w) << c.text;
    EXPECT_EQ(pin.height, c.h) << c.text;
    EXPECT_EQ(pin.text, c.card_text) << c.text;
  }
  // The swatch is the colour, opaque.
  fake::desktop().clipboard_text = "#1E90ff";
  start_and_wait();
  auto swatch = picture(only_pin());
  EXPECT_EQ(std::vector<std::uint8_t>(swatch.rgba.begin(), swatch.rgba.begin() + 4),
            (std::vector<std::uint8_t>{30, 144, 255, 255}));
}

TEST_F(PinStart, ASecondRequestClosesTheFirstAndAnEmptyClipboardSwapsThem) {
  fake::desktop().clipboard_text = "first";
  start_and_wait();
  fake::desktop().clipboard_text = "second";
  start_and_wait();
  EXPECT_EQ(only_pin().text, "second");
  // The old pin's close comes before the new pin's record.
  auto all = events();
  auto closed = std::find(all.begin(), all.end(), "shared-pin-closed");
  ASSERT_NE(closed, all.end());
  EXPECT_EQ(*(closed + 1), "pin-created");
  fake::desktop().clipboard_text.reset();
  start_and_wait();
  auto restored = only_pin();
  EXPECT_EQ(restored.text, "first");
  // A restored pin gets a new number: the first two requests took 1 and 2.
  EXPECT_EQ(restored.id, "pin-3");
  EXPECT_EQ(restored.scale, 1);
  EXPECT_EQ(store().closed_pins.size(), 1u);
  EXPECT_EQ(store().closed_pins.front().text, "second");
}

TEST_F(PinStart, AFailedWindowKeepsTheClosedPinForTheNextTry) {
  PinRecord closed;
  closed.id = "pin-1";
  closed.dataUrl = SharedText(core::image_data::png_data_url(png_of(50, 50)));
  closed.width = closed.height = 50;
  edit_store([&](PinStore& s) {
    s.closed_pins.push_back(closed);
    s.pin_seq = 1;
  });
  app.failing_builds = {"pin-host"};
  start_pin(holder, app);
  // Waits on the number, which moves from 1 to 2 even though no pin comes of this request.
  ASSERT_TRUE(loop.drain_until([&] { return store().pin_seq == 2; }));
  EXPECT_TRUE(store().pins.empty());
  EXPECT_EQ(store().closed_pins.size(), 1u);
  EXPECT_EQ(store().pin_seq, 2u);  // the number is used up
  app.failing_builds.clear();
  start_and_wait();
  EXPECT_EQ(only_pin().id, "pin-3");
  EXPECT_TRUE(store().closed_pins.empty());
}

TEST_F(PinStart, TestHooksPinTheGivenTextAtTheGivenCursor) {
  env.set("E2E", "1");
  env.set("E2E_PIN_TEXT", "hello");
  env.set("E2E_PIN_CURSOR", "100, 200");
  fake::desktop().clipboard_png = png_of(30, 30);  // replaced by the text
  start_and_wait();
  auto pin = only_pin();
  EXPECT_EQ(pin.text, "hello");
  EXPECT_EQ(pin.bounds, (Rect{100, 200, 480, 160}));
  EXPECT_EQ(records("pin-created")[0]["placement"], "cursor");
  env.unset("E2E_PIN_TEXT");
  // The test does not clear the clipboard; with this variable set the request does.
  env.set("E2E_EMPTY_CLIPBOARD", "1");
  start_and_wait();  // nothing on the clipboard: the closed one would come back, none is closed yet
  EXPECT_FALSE(fake::desktop().clipboard_text);
}

}  // namespace
}  // namespace tarvio::pin::host
