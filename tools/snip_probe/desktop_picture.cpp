// SPDX-License-Identifier: MIT
#include "desktop_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace snip_probe {
namespace {

// A small fixed generator: the picture must not change between runs.
class Random {
 public:
  // The seed must not be zero: shifts and XORs would keep a zero state at zero, and every draw
  // would be the same.
  explicit Random(std::uint32_t seed) : state_(seed) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Both ends are included, so in(0, 2) gives 0, 1 or 2. high must not be below low.
  int in(int low, int high) { return low + static_cast<int>(next() % static_cast<std::uint32_t>(high - low + 1)); }

 private:
  std::uint32_t state_;
};

// Clamps before packing, so grain that pushes a channel to -4 or 259 cannot spill into its
// neighbour.
std::uint32_t rgb(int r, int g, int b) {
  auto c = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
  return c(r) << 16 | c(g) << 8 | c(b);
}

class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), pixels_(std::size_t(width) * height) {}
  void fill(int x, int y, int w, int h, std::uint32_t colour) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
    // A rectangle wholly outside to the left or right makes x1 - x0 negative; the count is then
    // held at zero.
    for (int row = y0; row < y1; ++row) std::fill(&at(x0, row), &at(x0, row) + std::max(0, x1 - x0), colour);
  }
  // Unchecked: callers clip x and y to the canvas first.
  std::uint32_t& at(int x, int y) { return pixels_[std::size_t(y) * width_ + x]; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Empties the canvas, so nothing may be drawn or read afterwards.
  std::vector<std::uint32_t> take() { return std::move(pixels_); }

 private:
  int width_, height_;
  std::vector<std::uint32_t> pixels_;
};

// Smooth random hills: a coarse grid of random heights, interpolated.
class ValueNoise {
 public:
  ValueNoise(int cell, std::uint32_t seed) : cell_(cell), seed_(seed) {}
  // Coordinates must not be negative, and cell_ must be positive. Neighbouring cells share their
  // corner heights, so no seam shows between them.
  double at(int x, int y) const {
    const int gx = x / cell_, gy = y / cell_;
    const double fx = double(x % cell_) / cell_, fy = double(y % cell_) / cell_;
    const double top = lerp(corner(gx, gy), corner(gx + 1, gy), fx);
    const double bottom = lerp(corner(gx, gy + 1), corner(gx + 1, gy + 1), fx);
    return lerp(top, bottom, fy);
  }

 private:
  // The weight 3t² - 2t³ is flat at both ends, which hides the grid lines: t = 0.25 gives about
  // 0.16, t = 0.5 gives 0.5.
  static double lerp(double a, double b, double t) { return a + (b - a) * (3 - 2 * t) * t * t; }
  // Hashes the grid position instead of storing a table, so a corner has the same height whichever
  // cell asks. The result runs from 0 to 0.999.
  double corner(int gx, int gy) const {
    std::uint32_t h = seed_ ^ (std::uint32_t(gx) * 0x9E3779B1u) ^ (std::uint32_t(gy) * 0x85EBCA77u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return double(h % 1000) / 1000.0;
  }
  int cell_;
  std::uint32_t seed_;
};

void wallpaper(Canvas& c, double unit) {
  const ValueNoise broad(std::max(8, int(180 * unit)), 7), fine(std::max(2, int(23 * unit)), 11);
  Random grain(99);
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      const double t = double(x + y) / (c.width() + c.height());
      const double hills = broad.at(x, y) * 0.7 + fine.at(x, y) * 0.3;
      const int noise = int(grain.next() % 9) - 4;
      // One noise value, -4 to 4, goes to all three channels, so grain changes brightness more
      // than hue. With t = 0.5 and hills = 0.5 the colour before grain is (125, 100, 155).
      c.at(x, y) = rgb(int(30 + 120 * t + 70 * hills) + noise, int(90 + 60 * hills - 40 * t) + noise,
                       int(140 - 60 * t + 90 * hills) + noise);
    }
  }
}

// A picture inside a window: a colourful gradient with grain, like a photo.
void photo(Canvas& c, int x, int y, int w, int h, Random& random) {
  const ValueNoise hills(std::max(4, w / 5), random.next());
  const int r0 = random.in(40, 220), g0 = random.in(40, 220), b0 = random.in(40, 220);
  for (int row = std::max(y, 0); row < std::min(y + h, c.height()); ++row) {
    for (int col = std::max(x, 0); col < std::min(x + w, c.width()); ++col) {
      // Measured from the picture's own corner, which keeps the coordinates non-negative even when
      // its left or top is clipped.
      const double v = hills.at(col - x, row - y);
      const int noise = int(random.next() % 13) - 6;
      c.at(col, row) = rgb(int(r0 * v + 60 * (row - y) / std::max(h, 1)) + noise, int(g0 * (1 - v) + 40) + noise,
                           int(b0 * v + 30) + noise);
    }
  }
}

// Lines of words, as text reads from afar.
void text_lines(Canvas& c, int x, int y, int w, int h, double unit, std::uint32_t ink, Random& random) {
  const int line = std::max(6, int(19 * unit));
  // Only whole lines are drawn. At unit 1 a line is 19 high, so a title bar of 30 gets one: 9 + 19
  // fits, 28 + 19 does not.
  for (int row = y + line / 2; row + line < y + h; row += line) {
    int col = x + int(8 * unit);
    // A random right margin for each line leaves a ragged edge; where it exceeds the width, the
    // line stays empty.
    const int end = x + w - int(random.in(10, 120) * unit);
    while (col < end) {
      const int word = std::min(int(random.in(10, 70) * unit), end - col);
      const int tall = std::max(2, int(random.in(7, 10) * unit));
      c.fill(col, row + line - tall - int(4 * unit), word, tall, ink);
      // The gap of at least 2 keeps the loop advancing even when a tiny unit rounds a word to no
      // width.
      col += word + std::max(2, int(6 * unit));
    }
  }
}

void window(Canvas& c, double unit, Random& random) {
  const int w = int(c.width() * random.in(22, 48) / 100.0);
  const int h = int(c.height() * random.in(25, 55) / 100.0);
  const int x = random.in(0, c.width() - w);
  // Leaves the bottom 40 units free for the panel. At 1080 high a window is 270 to 594 tall, so
  // the upper bound stays positive.
  const int y = random.in(0, c.height() - h - int(40 * unit));
  const bool dark = random.in(0, 2) == 0;
  const std::uint32_t paper = dark ? rgb(38, 40, 46) : rgb(246, 246, 244);
  const std::uint32_t ink = dark ? rgb(200, 204, 210) : rgb(40, 40, 44);
  const int title = int(30 * unit);
  c.fill(x - 1, y - 1, w + 2, h + 2, rgb(20, 20, 24));
  c.fill(x, y, w, title, rgb(random.in(50, 200), random.in(50, 200), random.in(50, 200)));
  c.fill(x, y + title, w, h - title, paper);
  text_lines(c, x + int(8 * unit), y + title / 4, w / 2, title, unit, rgb(250, 250, 250), random);
  const int picture = random.in(0, 1) == 1 ? w / 3 : 0;
  text_lines(c, x, y + title, w - picture, h - title, unit, ink, random);
  // The picture starts 8 units into the text's column, but lines end at least 10 units short of
  // it, so no word is covered.
  if (picture > 0) photo(c, x + w - picture - int(8 * unit), y + title + int(12 * unit), picture, (h - title) / 2, random);
}

void panel(Canvas& c, double unit, Random& random) {
  const int tall = int(40 * unit);
  const int top = c.height() - tall;
  c.fill(0, top, c.width(), tall, rgb(28, 30, 36));
  for (int i = 0; i < 14; ++i) {
    const int size = int(28 * unit);
    // Icons are 28 units wide at a 44 unit pitch, leaving gaps of 16; the last ends at 612 units.
    photo(c, int((12 + i * 44) * unit), top + (tall - size) / 2, size, size, random);
  }
  text_lines(c, c.width() - int(160 * unit), top, int(150 * unit), tall, unit, rgb(220, 220, 220), random);
}

}  // namespace

std::vector<std::uint32_t> busy_desktop(int width, int height) {
  Canvas c(width, height);
  // Sizes are designed for a height of 1080: at 1440 the unit is 1.33 and a 30 unit title bar
  // becomes 40 pixels.
  const double unit = height / 1080.0;
  wallpaper(c, unit);
  // Windows and panel draw from this one sequence, so an added or removed draw changes everything
  // after it. The wallpaper has its own generator and stays as it was.
  Random random(2024);
  for (int i = 0; i < 7; ++i) window(c, unit, random);
  panel(c, unit, random);
  return c.take();
}

}  // namespace snip_probe
