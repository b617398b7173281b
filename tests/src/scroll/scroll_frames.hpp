// SPDX-License-Identifier: MIT
#pragma once
// Pictures for the stitching tests: pages seen through a scrolled window,
// text-like lines, repeated lines with one unique band, and the marks a page
// paints by itself (a caret, a changed band).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "scroll/offset_estimator.hpp"

namespace tarvio::scroll::test_frames {

inline RgbaFrame noise_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  std::mt19937 random(seed);
  RgbaFrame image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    const std::uint32_t v = random();
    image.rgba[i] = std::uint8_t(v), image.rgba[i + 1] = std::uint8_t(v >> 8), image.rgba[i + 2] = std::uint8_t(v >> 16);
    image.rgba[i + 3] = 255;
  }
  return image;
}

inline RgbaFrame solid(std::uint32_t width, std::uint32_t height, std::uint8_t grey) {
  RgbaFrame frame{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, grey)};
  for (std::size_t i = 3; i < frame.rgba.size(); i += 4) frame.rgba[i] = 255;
  return frame;
}

// Rows top … top + height − 1 of a taller picture: what a scrolled view shows.
inline RgbaFrame window_of(const RgbaFrame& page, std::uint32_t top, std::uint32_t height) {
  const std::size_t row = std::size_t{page.width} * 4;
  const auto from = page.rgba.begin() + static_cast<std::ptrdiff_t>(top * row);
  return {page.width, height, std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(height * row))};
}

inline void fill_rect(RgbaFrame& frame, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                      std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  for (std::uint32_t yy = y; yy < std::min(y + h, frame.height); ++yy) {
    for (std::uint32_t xx = x; xx < std::min(x + w, frame.width); ++xx) {
      std::uint8_t* p = &frame.rgba[(std::size_t{yy} * frame.width + xx) * 4];
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  }
}

inline void copy_rows(const RgbaFrame& from, std::uint32_t from_row, RgbaFrame& to, std::uint32_t to_row,
                      std::uint32_t rows) {
  if (rows == 0) return;  // an empty source may hold no pixels at all
  const std::size_t row = std::size_t{to.width} * 4;
  std::memcpy(&to.rgba[to_row * row], &from.rgba[from_row * row], rows * row);
}

// One line of dark glyph-like specks on white: 14 rows of ink, 6 of gap.
inline constexpr std::uint32_t kLinePeriod = 20;
inline RgbaFrame text_line(std::uint32_t width, std::uint32_t seed) {
  RgbaFrame line = solid(width, kLinePeriod, 255);
  std::mt19937 random(seed);
  for (std::uint32_t y = 2; y < 16; ++y) {
    for (std::uint32_t x = 8; x + 8 < width; ++x) {
      if (random() % 4 == 0) fill_rect(line, x, y, 1, 1, 40, 40, 48);
    }
  }
  return line;
}

// A page of text lines, each of its own.
inline RgbaFrame text_page(std::uint32_t width, std::uint32_t lines) {
  RgbaFrame page = solid(width, lines * kLinePeriod, 255);
  for (std::uint32_t i = 0; i < lines; ++i) copy_rows(text_line(width, 100 + i), 0, page, i * kLinePeriod, kLinePeriod);
  return page;
}

// The same line over and over, with one coloured band of its own
// (`band_rows` rows at `band_top`).
inline RgbaFrame repeated_lines(std::uint32_t width, std::uint32_t height, std::uint32_t band_top,
                                std::uint32_t band_rows) {
  const RgbaFrame line = text_line(width, 7);
  RgbaFrame page = solid(width, height, 255);
  for (std::uint32_t y = 0; y < height; y += kLinePeriod) {
    copy_rows(line, 0, page, y, std::min(kLinePeriod, height - y));
  }
  const RgbaFrame band = noise_image(width, band_rows, 99);
  copy_rows(band, 0, page, band_top, band_rows);
  return page;
}

// A 400-row view of `page` at `top` under a fixed 40-row header bar, with a
// fixed 40 × 40 button at (260, 330): what a site with a fixed header and a
// chat button shows.
inline constexpr std::uint32_t kBarsView = 400, kHeaderRows = 40, kButtonTop = 330, kButtonSide = 40;
inline RgbaFrame under_fixed_bars(const RgbaFrame& page, std::uint32_t top) {
  RgbaFrame frame = window_of(page, top, kBarsView);
  copy_rows(noise_image(page.width, kHeaderRows, 11), 0, frame, 0, kHeaderRows);
  fill_rect(frame, 260, kButtonTop, kButtonSide, kButtonSide, 200, 40, 40);
  return frame;
}

// The text page's rows `top` … `top` + `height` − 1 seen over a light
// grainy background fixed to the view: ink keeps its colour, the pixels
// beside ink blend it with the background (as a glyph's smoothed edge
// does), and everything else is the background at its place in the view.
inline RgbaFrame over_fixed_background(const RgbaFrame& text, std::uint32_t top, std::uint32_t height) {
  RgbaFrame frame = window_of(text, top, height);
  const RgbaFrame layer = noise_image(text.width, height, 31);
  const auto ink = [&](std::uint32_t x, std::uint32_t y) {
    return text.rgba[(std::size_t{top + y} * text.width + x) * 4] < 128;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < text.width; ++x) {
      std::uint8_t* p = &frame.rgba[(std::size_t{y} * text.width + x) * 4];
      if (ink(x, y)) continue;
      const std::uint8_t* b = &layer.rgba[(std::size_t{y} * text.width + x) * 4];
      const bool edge = (x > 0 && ink(x - 1, y)) || (x + 1 < text.width && ink(x + 1, y));
      for (int k = 0; k < 3; ++k) {
        const int back = 150 + b[k] * 100 / 255;
        p[k] = static_cast<std::uint8_t>(edge ? (back + 40) / 2 : back);
      }
    }
  }
  return frame;
}

}  // namespace tarvio::scroll::test_frames
