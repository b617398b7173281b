// SPDX-License-Identifier: MIT
#include "scroll/offset_estimator.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace tarvio::scroll {
namespace {

constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;
// Shifts whose rows disagree in only a few places are checked at full
// resolution, the fewest disagreements first, at most this many.
constexpr std::size_t kAnimatedCandidates = 8;
// A prediction decides between agreeing shifts only when the nearest one is
// clearly nearer than the next: d2 ≥ 2·d1 + this many rows, or half the
// predicted shift when that is more (a speed measured over one frame gap is
// that unsure: the farther the prediction reaches, the less it can tell
// neighbouring lines apart).
constexpr std::uint64_t kHintMargin = 4;

std::uint64_t load_word(const std::uint8_t* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

std::uint64_t finish_lane(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  return h;
}

// Four independent lanes keep the multiplier busy; each step is a bijection
// of the lane, so rows that differ in one word always differ in signature.
std::uint64_t row_signature(const std::uint8_t* row, std::size_t bytes) {
  std::uint64_t lanes[4] = {1, 2, 3, 4};
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    for (int k = 0; k < 4; ++k) lanes[k] = std::rotl((lanes[k] ^ load_word(row + i + 8 * k)) * kMix, 29);
  }
  for (; i + 8 <= bytes; i += 8) lanes[0] = std::rotl((lanes[0] ^ load_word(row + i)) * kMix, 29);
  std::uint64_t tail = 0;
  if (i < bytes) std::memcpy(&tail, row + i, bytes - i);
  lanes[1] = std::rotl((lanes[1] ^ tail) * kMix, 29);
  return finish_lane(lanes[0]) ^ std::rotl(finish_lane(lanes[1]), 16) ^ std::rotl(finish_lane(lanes[2]), 32) ^
         std::rotl(finish_lane(lanes[3]), 48);
}

// Rows of the overlap at `shift` whose signatures differ; stops counting once
// past `limit`.
std::uint64_t disagreeing_rows(const std::vector<std::uint64_t>& previous, const std::vector<std::uint64_t>& current,
                               std::uint64_t shift, std::uint64_t limit) {
  const std::uint64_t rows = current.size() - shift;
  std::uint64_t count = 0;
  for (std::uint64_t y = 0; y < rows; ++y) {
    if (current[y] != previous[y + shift] && ++count > limit) break;
  }
  return count;
}

// Signatures that occur in exactly one row, sorted by signature.
std::vector<std::pair<std::uint64_t, std::uint64_t>> single_rows(const std::vector<std::uint64_t>& signatures) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> rows;
  rows.reserve(signatures.size());
  for (std::uint64_t y = 0; y < signatures.size(); ++y) rows.emplace_back(signatures[y], y);
  std::sort(rows.begin(), rows.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> single;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i + 1;
    while (j < rows.size() && rows[j].first == rows[i].first) ++j;
    if (j == i + 1) single.push_back(rows[i]);
    i = j;
  }
  return single;
}

// For each shift, the rows that occur once in each frame and sit at that
// distance: the content outside any repeated run, which only the true shift
// lines up.
std::vector<std::uint64_t> anchor_votes(const std::vector<std::uint64_t>& previous,
                                        const std::vector<std::uint64_t>& current, std::uint64_t max_shift) {
  std::vector<std::uint64_t> votes(max_shift + 1, 0);
  const auto old_rows = single_rows(previous);
  const auto new_rows = single_rows(current);
  auto a = old_rows.begin();
  auto b = new_rows.begin();
  while (a != old_rows.end() && b != new_rows.end()) {
    if (a->first < b->first) {
      ++a;
    } else if (b->first < a->first) {
      ++b;
    } else {
      if (a->second >= b->second && a->second - b->second <= max_shift) ++votes[a->second - b->second];
      ++a, ++b;
    }
  }
  return votes;
}

struct Box {
  std::uint64_t left = UINT64_MAX, top = UINT64_MAX, right = 0, bottom = 0;  // inclusive
  bool empty() const { return left == UINT64_MAX; }
  void add(std::uint64_t x, std::uint64_t y) {
    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  }
};

// Every pixel of the overlap at `shift` that differs, as one bounding box.
Box overlap_differences(const RgbaFrame& previous, const RgbaFrame& current, std::uint64_t shift) {
  const std::size_t row_bytes = std::size_t{current.width} * 4;
  Box box;
  for (std::uint64_t y = 0; y + shift < current.height; ++y) {
    const std::uint8_t* now = current.rgba.data() + y * row_bytes;
    const std::uint8_t* before = previous.rgba.data() + (y + shift) * row_bytes;
    if (std::memcmp(now, before, row_bytes) == 0) continue;
    for (std::uint64_t x = 0; x < current.width; ++x) {
      if (std::memcmp(now + x * 4, before + x * 4, 4) != 0) box.add(x, y);
    }
  }
  return box;
}

// What a page changes by itself between two frames: a narrow strip (a caret,
// a scroll bar's thumb) or a small patch (a spinner). A wrong shift of text
// differs across the lines' width.
bool looks_animated(const Box& box, std::uint64_t width, std::uint64_t height) {
  const std::uint64_t w = box.right - box.left + 1, h = box.bottom - box.top + 1;
  return w <= std::max<std::uint64_t>(8, width / 8) || w * h <= width * height / 64;
}

struct Candidate {
  std::uint64_t shift = 0;
  std::uint64_t disagreeing = 0;
};

// The exact candidate that rows occurring once in each frame line up, when
// there is one (there can be no second).
std::optional<std::uint64_t> anchored_shift(const std::vector<Candidate>& exact,
                                            const std::vector<std::uint64_t>& votes) {
  for (const auto& c : exact) {
    if (votes[c.shift] > 0) return c.shift;
  }
  return std::nullopt;
}

// Among shifts that all agree on repeated rows alone: the one the motion
// predicts clearly, else none. With no motion expected, frames that agree
// unshifted stand still.
std::optional<std::uint64_t> resolve(const std::vector<Candidate>& pool, const MotionHint& hint) {
  if (pool.empty()) return std::nullopt;
  if (pool.size() == 1) return pool.front().shift;
  const std::uint64_t expected = hint.expected_shift.value_or(0);
  const bool has_zero = std::any_of(pool.begin(), pool.end(), [](const Candidate& c) { return c.shift == 0; });
  if (expected == 0 && has_zero) return 0;
  if (!hint.expected_shift) return std::nullopt;
  const auto distance = [&](std::uint64_t s) { return s > expected ? s - expected : expected - s; };
  std::vector<std::uint64_t> distances;
  for (const auto& c : pool) distances.push_back(distance(c.shift));
  const auto nearest = std::min_element(distances.begin(), distances.end());
  const std::uint64_t d1 = *nearest;
  std::uint64_t d2 = UINT64_MAX;
  for (auto it = distances.begin(); it != distances.end(); ++it) {
    if (it != nearest) d2 = std::min(d2, *it);
  }
  if (d2 < 2 * d1 + std::max(kHintMargin, expected / 2)) return std::nullopt;
  return pool[static_cast<std::size_t>(nearest - distances.begin())].shift;
}

// Both frames, and what their overlap at a shift shows at full resolution.
struct FramePair {
  const RgbaFrame& previous;
  const RgbaFrame& current;

  // The signatures chose; the bytes confirm.
  OffsetEstimate exact_at(std::uint64_t shift) const {
    if (!overlap_differences(previous, current, shift).empty()) return {};
    return {true, shift};
  }
  bool animated_at(std::uint64_t shift) const {
    const Box box = overlap_differences(previous, current, shift);
    return !box.empty() && looks_animated(box, current.width, current.height);
  }
};

struct ShiftScores {
  std::vector<Candidate> exact;     // every row agrees
  std::vector<Candidate> animated;  // at most half the rows disagree
};

ShiftScores score_shifts(const std::vector<std::uint64_t>& old_rows, const std::vector<std::uint64_t>& new_rows,
                         std::uint64_t max_shift) {
  ShiftScores scores;
  for (std::uint64_t s = 0; s <= max_shift; ++s) {
    const std::uint64_t limit = (new_rows.size() - s) / 2;
    const std::uint64_t count = disagreeing_rows(old_rows, new_rows, s, limit);
    if (count == 0) {
      scores.exact.push_back({s, 0});
    } else if (count <= limit) {
      scores.animated.push_back({s, count});
    }
  }
  return scores;
}

// An animated spot keeps the rows from agreeing, but rows that occur once in
// each frame line up at one shift: that one, when its differences look
// animated.
std::optional<std::uint64_t> anchored_animated_shift(const FramePair& pair, std::vector<Candidate> animated,
                                                     const std::vector<std::uint64_t>& votes) {
  const auto most = std::max_element(animated.begin(), animated.end(), [&](const Candidate& a, const Candidate& b) {
    return votes[a.shift] < votes[b.shift];
  });
  if (most == animated.end() || votes[most->shift] == 0) return std::nullopt;
  const auto ties = std::count_if(animated.begin(), animated.end(),
                                  [&](const Candidate& c) { return votes[c.shift] == votes[most->shift]; });
  if (ties > 1 || !pair.animated_at(most->shift)) return std::nullopt;
  return most->shift;
}

// Only an animated spot keeps the rows from agreeing: the shifts with the
// fewest disagreeing rows whose differences look animated, checked at full
// resolution, the fewest first.
std::vector<Candidate> fewest_disagreeing(const FramePair& pair, std::vector<Candidate> animated) {
  std::sort(animated.begin(), animated.end(),
            [](const Candidate& a, const Candidate& b) { return a.disagreeing < b.disagreeing; });
  if (animated.size() > kAnimatedCandidates) animated.resize(kAnimatedCandidates);
  std::vector<Candidate> accepted;
  for (const auto& c : animated) {
    if (!accepted.empty() && c.disagreeing > accepted.front().disagreeing) break;
    if (pair.animated_at(c.shift)) accepted.push_back(c);
  }
  return accepted;
}

}  // namespace

bool holds_its_pixels(const RgbaFrame& frame) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(std::uint64_t{frame.width} * frame.height, 4, &bytes)) return false;
  return frame.rgba.size() >= bytes;
}

std::vector<std::uint64_t> row_signatures(const RgbaFrame& frame) {
  std::vector<std::uint64_t> out(frame.height);
  const std::size_t row_bytes = std::size_t{frame.width} * 4;
  for (std::uint64_t y = 0; y < frame.height; ++y) out[y] = row_signature(frame.rgba.data() + y * row_bytes, row_bytes);
  return out;
}

OffsetEstimate estimate_scroll_offset(const RgbaFrame& previous, const RgbaFrame& current,
                                      const OffsetSearchParams& params, const MotionHint& hint) {
  if (previous.width != current.width || previous.height != current.height) return {};
  const std::uint64_t height = current.height, width = current.width;
  const std::uint64_t min_overlap = std::max<std::uint64_t>(params.min_overlap, 1);
  if (width < kMinFrameWidth || height < kMinFrameHeight || height <= min_overlap) return {};
  if (!holds_its_pixels(previous) || !holds_its_pixels(current)) return {};

  const FramePair pair{previous, current};
  const auto old_rows = row_signatures(previous);
  const auto new_rows = row_signatures(current);
  const std::uint64_t max_shift = height - min_overlap;
  const auto votes = anchor_votes(old_rows, new_rows, max_shift);
  auto [exact, animated] = score_shifts(old_rows, new_rows, max_shift);

  // Rows that occur once in each frame line up at one shift only; where they
  // do, that shift wins over any that agrees on repeated rows alone.
  if (const auto anchored = anchored_shift(exact, votes)) return pair.exact_at(*anchored);
  if (const auto anchored = anchored_animated_shift(pair, animated, votes)) return {true, *anchored};
  if (!exact.empty()) {
    const auto chosen = resolve(exact, hint);
    return chosen ? pair.exact_at(*chosen) : OffsetEstimate{};
  }
  const auto chosen = resolve(fewest_disagreeing(pair, std::move(animated)), hint);
  return chosen ? OffsetEstimate{true, *chosen} : OffsetEstimate{};
}

}  // namespace tarvio::scroll
