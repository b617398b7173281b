// SPDX-License-Identifier: MIT
#include "scroll/offset_estimator.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tarvio::scroll {
namespace {

constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;
// Shifts whose rows mostly agree are checked pixel by pixel, the most
// agreeing first, at most this many.
constexpr std::size_t kPartialCandidates = 8;
// A shift where rows disagree is still taken when the pixels that changed by
// themselves are few: at most this share of the frame's pixels (spinners,
// carets and pulsing bars here and there take far less).
constexpr std::uint64_t kChangedPixelsShare = 50;
// Rows that occur once in each frame decide only when the best shift has
// clearly more of them than the next.
constexpr std::uint64_t kAnchorLead = 2;
// Where rows changed by themselves, at least so many rows of their own must
// line up: a few alike rows at the edge of a run of repeated lines, beside a
// few pixels that differ, are as well another place further down that looks
// almost the same (a log's next block of lines).
constexpr std::uint64_t kRepaintAnchors = 8;
// So many rows of their own lining up leave no doubt about the move, however
// much else changed meanwhile: a picture that loaded in place of its
// placeholder, one fading in, a page that redrew a block.
constexpr std::uint64_t kSureAnchors = 32;
// A colour moves with the page when at least this many sampled pixels of
// each frame show it where the frames differ; the most seen few count.
constexpr std::uint32_t kMovingColourSightings = 16;
// An unmoved pair where something changed is surely a repaint in place (a
// caret, a picture) when the changed rows are a few patches, at most half
// the rows; else it may be text that moved by whole lines over a background
// that stays put, which changes every line while its bare rows agree in
// place, and the colours that move are asked too.
constexpr std::size_t kRepaintPatches = 8;
constexpr std::size_t kMovingColours = 16;
constexpr std::uint32_t kBlendRarity = 8;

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

// Signatures that occur in exactly one row of [first, last), with the row,
// sorted by signature.
std::vector<std::pair<std::uint64_t, std::uint64_t>> single_rows(const std::vector<std::uint64_t>& signatures,
                                                                 std::uint64_t first, std::uint64_t last) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> rows;
  rows.reserve(last - first);
  for (std::uint64_t y = first; y < last; ++y) rows.emplace_back(signatures[y], y);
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

// Which rows of the new frame a shift compares: below the rows that stay in
// place at the top, above those at the bottom, inside the overlap.
struct Window {
  std::uint64_t first = 0, last = 0;  // new frame's rows [first, last) that count
  std::uint64_t overlap = 0;          // rows shared inside the known bands
  std::uint64_t size() const { return last > first ? last - first : 0; }
};

struct Search {
  const std::vector<std::uint64_t>& old_rows;
  const std::vector<std::uint64_t>& new_rows;
  std::uint64_t height;
  Bands known;  // bands of earlier pairs
  std::uint64_t min_overlap;

  // Every row shared inside the known bands counts: leaving out rows that
  // happen to be equal at both ends of a pair could leave out what tells
  // repeated rows apart.
  Window window(std::uint64_t shift) const {
    if (known.top + known.bottom + shift >= height) return {};
    return {known.top, height - known.bottom - shift, height - known.bottom - shift - known.top};
  }
};

// For each shift, the rows that occur once in each frame and line up there,
// inside that shift's window: content outside any repeated run, which only
// the true shift lines up.
std::vector<std::uint64_t> anchor_votes(const Search& search, std::uint64_t max_shift) {
  std::vector<std::uint64_t> votes(max_shift + 1, 0);
  const std::uint64_t first = search.known.top, last = search.height - search.known.bottom;
  if (first >= last) return votes;
  const auto old_rows = single_rows(search.old_rows, first, last);
  const auto new_rows = single_rows(search.new_rows, first, last);
  auto a = old_rows.begin();
  auto b = new_rows.begin();
  while (a != old_rows.end() && b != new_rows.end()) {
    if (a->first < b->first) {
      ++a;
    } else if (b->first < a->first) {
      ++b;
    } else {
      if (a->second >= b->second && a->second - b->second <= max_shift) {
        const std::uint64_t shift = a->second - b->second;
        const Window w = search.window(shift);
        if (b->second >= w.first && b->second < w.last) ++votes[shift];
      }
      ++a, ++b;
    }
  }
  return votes;
}

struct Candidate {
  std::uint64_t shift = 0;
  std::uint64_t disagreeing = 0;
  std::uint64_t votes = 0;
};

// Blocks of 8 × 8 pixels that show the same in both frames at their own
// place. A fixed element shows so whole; moved content shows so only where
// it is blank or repeats with the move.
constexpr std::uint64_t kBlock = 8;

struct StillBlocks {
  std::uint64_t columns = 0;
  std::vector<std::uint8_t> still;  // the block shows the same in both frames
  bool at(std::uint64_t x, std::uint64_t y) const { return still[(y / kBlock) * columns + x / kBlock] != 0; }
};

StillBlocks still_blocks(const RgbaFrame& previous, const RgbaFrame& current) {
  StillBlocks blocks;
  blocks.columns = (current.width + kBlock - 1) / kBlock;
  const std::uint64_t rows = (current.height + kBlock - 1) / kBlock;
  blocks.still.assign(blocks.columns * rows, 1);
  const std::size_t row_bytes = std::size_t{current.width} * 4;
  for (std::uint64_t y = 0; y < current.height; ++y) {
    const std::uint8_t* a = current.rgba.data() + y * row_bytes;
    const std::uint8_t* b = previous.rgba.data() + y * row_bytes;
    if (std::memcmp(a, b, row_bytes) == 0) continue;
    for (std::uint64_t bx = 0; bx < blocks.columns; ++bx) {
      const std::uint64_t x0 = bx * kBlock, n = std::min(kBlock, current.width - x0);
      if (std::memcmp(a + x0 * 4, b + x0 * 4, n * 4) != 0) blocks.still[(y / kBlock) * blocks.columns + bx] = 0;
    }
  }
  return blocks;
}

// The overlap at a shift, pixel by pixel. A pixel that differs is explained
// by a fixed element when the block of either pixel compared stays in place,
// and that block's row holds one; what is left changed by itself.
struct PixelVerdict {
  std::vector<std::uint64_t> static_rows;   // new frame's rows holding a fixed element
  std::vector<std::uint64_t> changed_rows;  // new frame's rows that changed by themselves
  std::uint64_t changed_pixels = 0;
};

std::uint32_t pixel_at(const RgbaFrame& frame, std::uint64_t x, std::uint64_t y) {
  std::uint32_t v = 0;
  std::memcpy(&v, frame.rgba.data() + (y * frame.width + x) * 4, 4);
  return v;
}

// The colour most of the frame shows, from every fourth pixel of every
// fourth row: the page's background.
std::uint32_t commonest_pixel(const RgbaFrame& frame) {
  std::unordered_map<std::uint32_t, std::uint32_t> counts;
  for (std::uint64_t y = 0; y < frame.height; y += 4) {
    for (std::uint64_t x = 0; x < frame.width; x += 4) ++counts[pixel_at(frame, x, y)];
  }
  std::uint32_t best = 0, most = 0;
  for (const auto& [value, count] : counts) {
    if (count > most) best = value, most = count;
  }
  return best;
}

// One yes or no per block, asked the first time a pixel of the block needs
// it; `ask` gets the block's first column and row.
class BlockAnswers {
 public:
  explicit BlockAnswers(const StillBlocks& blocks) : columns_(blocks.columns), known_(blocks.still.size(), -1) {}
  template <typename Ask>
  bool operator()(std::uint64_t x, std::uint64_t y, Ask&& ask) {
    std::int8_t& known = known_[(y / kBlock) * columns_ + x / kBlock];
    if (known < 0) known = ask(x / kBlock * kBlock, y / kBlock * kBlock) ? 1 : 0;
    return known == 1;
  }

 private:
  std::uint64_t columns_;
  std::vector<std::int8_t> known_;
};

PixelVerdict compare_pixels(const RgbaFrame& previous, const RgbaFrame& current, const Search& search,
                            std::uint64_t shift) {
  const std::size_t row_bytes = std::size_t{current.width} * 4;
  const StillBlocks still = shift > 0 ? still_blocks(previous, current) : StillBlocks{};
  const auto block_end = [&](std::uint64_t y0) { return std::min<std::uint64_t>(y0 + kBlock, current.height); };
  // A block marks a fixed element only when the move does not explain it as
  // well: content that repeats with the move, or is blank, stays in place
  // only by chance.
  BlockAnswers moved_differs(still);
  const auto not_moved_content = [&](std::uint64_t x0, std::uint64_t y0) {
    const std::uint64_t n = std::min(kBlock, current.width - x0);
    for (std::uint64_t r = y0; r < block_end(y0); ++r) {
      if (r + shift >= current.height ||
          std::memcmp(current.rgba.data() + r * row_bytes + x0 * 4, previous.rgba.data() + (r + shift) * row_bytes + x0 * 4,
                      n * 4) != 0) {
        return true;
      }
    }
    return false;
  };
  // Nor does a block of the page's own background: one that shows only that
  // in place may be where something animated went blank (a caret between
  // blinks, a pulse at its faintest) while the page moved. A fixed element
  // shows detail or a colour of its own. The background is found only for a
  // pair that has such a block.
  std::optional<std::uint32_t> background;
  BlockAnswers own_look(still);
  const auto shows_itself = [&](std::uint64_t x0, std::uint64_t y0) {
    if (!background) background = commonest_pixel(current);
    const std::uint64_t x1 = std::min<std::uint64_t>(x0 + kBlock, current.width);
    for (std::uint64_t r = y0; r < block_end(y0); ++r) {
      for (std::uint64_t c = x0; c < x1; ++c) {
        if (pixel_at(current, c, r) != *background) return true;
      }
    }
    return false;
  };
  const auto fixed_element = [&](std::uint64_t x, std::uint64_t y) {
    return moved_differs(x, y, not_moved_content) && own_look(x, y, shows_itself);
  };
  std::vector<std::uint8_t> fixed(current.height, 0);
  // Everything outside the known bands counts, also rows that happen to be
  // equal at both ends of this pair.
  const std::uint64_t first = search.known.top, last = current.height - search.known.bottom;
  PixelVerdict verdict;
  for (std::uint64_t y = 0; y + shift < current.height; ++y) {
    if (search.new_rows[y] == search.old_rows[y + shift]) continue;
    const bool counts = y >= first && y + shift < last;
    bool changed = false;
    for (std::uint64_t x = 0; x < current.width; ++x) {
      if (pixel_at(current, x, y) == pixel_at(previous, x, y + shift)) continue;
      const bool here = shift > 0 && still.at(x, y), there = shift > 0 && still.at(x, y + shift);
      if (here && fixed_element(x, y)) fixed[y] = 1;
      if (there && fixed_element(x, y + shift)) fixed[y + shift] = 1;
      if (!here && !there && counts) {
        changed = true;
        ++verdict.changed_pixels;
      }
    }
    if (changed) verdict.changed_rows.push_back(y);
  }
  for (std::uint64_t y = 0; y < current.height; ++y) {
    if (fixed[y]) verdict.static_rows.push_back(y);
  }
  return verdict;
}

bool few_patches(const std::vector<std::uint64_t>& changed_rows, std::uint64_t height) {
  std::size_t patches = 0;
  for (std::size_t i = 0; i < changed_rows.size(); ++i) {
    if (i == 0 || changed_rows[i] != changed_rows[i - 1] + 1) ++patches;
  }
  return patches <= kRepaintPatches && changed_rows.size() * 2 <= height;
}

bool changes_are_small(const PixelVerdict& verdict, const RgbaFrame& frame) {
  const std::uint64_t area = std::uint64_t{frame.width} * frame.height;
  return verdict.changed_pixels <= std::max<std::uint64_t>(64, area / kChangedPixelsShare);
}

// The pair's bands at the chosen shift: the known ones, widened to the fixed
// elements found in the frame's outer thirds.
Bands pair_bands(const Search& search, const PixelVerdict& verdict, std::uint64_t shift) {
  Bands bands = search.known;
  if (shift == 0) return bands;
  // Only the outer thirds: a fixed element in the middle of the view leaves
  // too little to match around it.
  // Fixed elements are told by whole blocks: a block's worth more keeps an
  // element's edge that shares a block with moving content.
  const std::uint64_t third = search.height / 3;
  for (std::uint64_t y : verdict.static_rows) {
    if (y < third) {
      bands.top = std::max(bands.top, std::min(third, y + 1 + kBlock));
    } else if (y >= search.height - third) {
      bands.bottom = std::max(bands.bottom, std::min(third, search.height - y + kBlock));
    }
  }
  return bands;
}

// The shift that many rows of their own line up at, far more than at any
// other.
std::optional<Candidate> surely_anchored(const std::vector<std::uint64_t>& votes) {
  std::uint64_t best = 0, second = 0;
  for (std::uint64_t s = 1; s < votes.size(); ++s) {
    if (votes[s] > votes[best]) {
      second = std::max(second, votes[best]);
      best = s;
    } else if (s != best) {
      second = std::max(second, votes[s]);
    }
  }
  if (votes.empty() || votes[best] < kSureAnchors || votes[best] <= kAnchorLead * second) return std::nullopt;
  return Candidate{best, 0, votes[best]};
}

// Every shift whose window agrees row for row, and the best few that mostly
// agree, with their votes.
void score_shifts(const Search& search, std::uint64_t max_shift, const std::vector<std::uint64_t>& votes,
                  std::vector<Candidate>& exact, std::vector<Candidate>& partial) {
  for (std::uint64_t s = 0; s <= max_shift; ++s) {
    const Window w = search.window(s);
    if (w.overlap < search.min_overlap || w.size() == 0) continue;
    std::uint64_t disagreeing = 0;
    const std::uint64_t limit = w.size() / 2;
    for (std::uint64_t y = w.first; y < w.last && disagreeing <= limit; ++y) {
      if (search.new_rows[y] != search.old_rows[y + s]) ++disagreeing;
    }
    if (disagreeing == 0) {
      exact.push_back({s, 0, votes[s]});
    } else if (disagreeing <= limit) {
      partial.push_back({s, disagreeing, votes[s]});
    }
  }
  std::sort(partial.begin(), partial.end(), [](const Candidate& a, const Candidate& b) {
    return a.votes != b.votes ? a.votes > b.votes : a.disagreeing < b.disagreeing;
  });
  if (partial.size() > kPartialCandidates) partial.resize(kPartialCandidates);
}

// A lone shift where every row agrees decides only when its overlap holds a
// row that occurs once in each frame: an overlap of repeated rows alone
// agrees at the repeat's every multiple, the others lying only outside the
// search, and a few rows of a long run cut by the new frame's edge occur
// once there but many times in the old frame.
bool overlap_has_a_row_of_its_own(const Search& search, std::uint64_t shift) {
  const Window w = search.window(shift);
  const std::uint64_t first = search.known.top, last = search.height - search.known.bottom;
  const auto sorted_rows = [&](const std::vector<std::uint64_t>& rows) {
    std::vector<std::uint64_t> out(rows.begin() + static_cast<std::ptrdiff_t>(first),
                                   rows.begin() + static_cast<std::ptrdiff_t>(last));
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto new_rows = sorted_rows(search.new_rows), old_rows = sorted_rows(search.old_rows);
  const auto once = [](const std::vector<std::uint64_t>& rows, std::uint64_t row) {
    const auto range = std::equal_range(rows.begin(), rows.end(), row);
    return range.second - range.first == 1;
  };
  for (std::uint64_t y = w.first; y < w.last; ++y) {
    if (once(new_rows, search.new_rows[y]) && once(old_rows, search.new_rows[y])) return true;
  }
  return false;
}

// The one shift the rows that occur once decide for, when they decide.
std::optional<Candidate> anchored(const std::vector<Candidate>& pool) {
  const Candidate* best = nullptr;
  std::uint64_t second = 0;
  for (const auto& c : pool) {
    if (best == nullptr || c.votes > best->votes) {
      if (best != nullptr) second = std::max(second, best->votes);
      best = &c;
    } else {
      second = std::max(second, c.votes);
    }
  }
  if (best == nullptr || best->votes == 0 || best->votes <= kAnchorLead * second) return std::nullopt;
  return *best;
}

// Every shift up to `max_shift` where all rows of the window agree.
std::vector<std::uint64_t> agreeing_shifts(const Search& search, std::uint64_t max_shift) {
  std::vector<std::uint64_t> shifts;
  for (std::uint64_t s = 0; s <= max_shift; ++s) {
    const Window w = search.window(s);
    if (w.overlap < search.min_overlap || w.size() == 0) continue;
    bool agree = true;
    for (std::uint64_t y = w.first; y < w.last && agree; ++y) agree = search.new_rows[y] == search.old_rows[y + s];
    if (agree) shifts.push_back(s);
  }
  return shifts;
}

// A picture of repeated lines lines up with itself at a move of at most half
// its height; one with a row of its own anywhere (a band, a heading) does so
// only at moves that push that row out of the overlap, which a page seldom
// repeats exactly beyond the view.
bool short_repeat(const std::vector<std::uint64_t>& shifts, std::uint64_t height) {
  return std::any_of(shifts.begin(), shifts.end(), [&](std::uint64_t s) { return s > 0 && s <= height / 2; });
}

// Two identical frames: unmoved, unless their rows repeat and the content may
// have moved by whole repeats. Then the wheel decides where exactly one of
// the shifts lies near its own, or the pair cannot tell.
FrameMatch unmoved_or_whole_repeats(const Search& search, std::uint64_t max_shift, const MatchContext& context) {
  FrameMatch match;
  match.bands = search.known;
  const auto fits = agreeing_shifts(search, max_shift);  // 0 among them
  if (const auto wheel = context.wheel_shift) {
    const auto near = [&](std::uint64_t s) { return near_wheel(s, *wheel); };
    if (std::count_if(fits.begin(), fits.end(), near) == 1) {
      match.estimate = {true, *std::find_if(fits.begin(), fits.end(), near)};
      return match;
    }
  }
  if (!context.may_have_moved || !short_repeat(fits, search.height)) {
    match.estimate = {true, 0};
    return match;
  }
  match.ambiguous = true;
  match.candidates = fits;
  return match;
}

// The bands of earlier pairs, unless they leave too little to match.
Bands match_bands_known(const MatchContext& context, std::uint64_t height, const OffsetSearchParams& params) {
  const std::uint64_t min_overlap = std::max<std::uint64_t>(params.min_overlap, 1);
  Bands known = context.bands;
  if (known.top + known.bottom + min_overlap > height) known = {};
  return known;
}

}  // namespace

bool holds_its_pixels(const RgbaFrame& frame) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(std::uint64_t{frame.width} * frame.height, 4, &bytes)) return false;
  return frame.rgba.size() >= bytes;
}

bool repeats_itself(const RgbaFrame& frame, const OffsetSearchParams& params, const Bands& bands) {
  const std::uint64_t min_overlap = std::max<std::uint64_t>(params.min_overlap, 1);
  if (frame.height <= min_overlap || !holds_its_pixels(frame)) return false;
  const auto rows = row_signatures(frame);
  Bands known = bands;
  if (known.top + known.bottom + min_overlap > frame.height) known = {};
  return short_repeat(agreeing_shifts({rows, rows, frame.height, known, min_overlap}, frame.height / 2), frame.height);
}

std::vector<std::uint64_t> row_signatures(const RgbaFrame& frame) {
  std::vector<std::uint64_t> out(frame.height);
  const std::size_t row_bytes = std::size_t{frame.width} * 4;
  for (std::uint64_t y = 0; y < frame.height; ++y) out[y] = row_signature(frame.rgba.data() + y * row_bytes, row_bytes);
  return out;
}

namespace {

// Colours that move with the page over a background that stays put (a
// photo, a gradient or a texture fixed under the text): seen often among the
// pixels of both frames that changed at their place, and not in rows that
// stayed whole (rows of bare background, which the content left alike), or,
// without such rows, seldom among the pixels that stayed. A glyph's inner
// pixels show its colour whatever lies behind them; its blended edges and
// the background itself do not count. Every third pixel of every other row
// is looked at.
std::vector<std::uint32_t> moving_colours(const RgbaFrame& previous, const RgbaFrame& current,
                                          const std::vector<std::uint64_t>& old_rows,
                                          const std::vector<std::uint64_t>& new_rows) {
  struct Seen {
    std::uint32_t in_previous = 0, in_current = 0, still = 0, in_still_rows = 0;
  };
  std::unordered_map<std::uint32_t, Seen> seen;
  bool still_rows = false;
  for (std::uint64_t y = 0; y < current.height; y += 2) {
    const bool row_stayed = old_rows[y] == new_rows[y];
    still_rows = still_rows || row_stayed;
    for (std::uint64_t x = 0; x < current.width; x += 3) {
      const std::uint32_t a = pixel_at(previous, x, y), b = pixel_at(current, x, y);
      if (a != b) {
        ++seen[a].in_previous, ++seen[b].in_current;
      } else if (const auto it = seen.find(a); it != seen.end()) {
        ++(row_stayed ? it->second.in_still_rows : it->second.still);
      }
    }
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> often;  // (count, colour)
  for (const auto& [colour, counts] : seen) {
    const std::uint32_t moved = std::min(counts.in_previous, counts.in_current);
    if (moved < kMovingColourSightings) continue;
    const bool fixed = still_rows ? counts.in_still_rows * 8 > moved : counts.still > 4 * moved;
    if (!fixed) often.emplace_back(moved, colour);
  }
  std::sort(often.rbegin(), often.rend());
  if (often.size() > kMovingColours) often.resize(kMovingColours);
  // A glyph's edges blend its colour with the background: each blend is one
  // colour behind one pixel and another behind the next, seen far less
  // often than the colour itself, and never twice alike over a moving
  // background.
  std::vector<std::uint32_t> colours;
  for (const auto& [count, colour] : often) {
    if (count * kBlendRarity >= often.front().first) colours.push_back(colour);
  }
  return colours;
}

// The frame's pixels of those colours; every other pixel blank.
RgbaFrame moving_layer(const RgbaFrame& frame, const std::vector<std::uint32_t>& colours) {
  RgbaFrame out{frame.width, frame.height, std::vector<std::uint8_t>(std::size_t{frame.width} * frame.height * 4, 0)};
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    std::uint32_t v = 0;
    std::memcpy(&v, frame.rgba.data() + i, 4);
    if (std::find(colours.begin(), colours.end(), v) != colours.end()) std::memcpy(out.rgba.data() + i, &v, 4);
  }
  return out;
}

// How a move was found by the frames' rows alone.
struct RowsVerdict {
  // Although much of the overlap changed, or, unmoved, changes spread over
  // many rows.
  bool much_changed = false;
  bool sure = false;          // many rows of their own decided it
};

FrameMatch match_rows(const RgbaFrame& previous, const RgbaFrame& current, const OffsetSearchParams& params,
                      const MatchContext& context, RowsVerdict& how) {
  FrameMatch match;
  if (previous.width != current.width || previous.height != current.height) return match;
  const std::uint64_t height = current.height, width = current.width;
  const std::uint64_t min_overlap = std::max<std::uint64_t>(params.min_overlap, 1);
  if (!holds_its_pixels(previous) || !holds_its_pixels(current)) return match;
  match.old_rows = row_signatures(previous);
  match.new_rows = row_signatures(current);
  if (width < kMinFrameWidth || height < kMinFrameHeight || height <= min_overlap) return match;

  const auto& old_rows = match.old_rows;
  const auto& new_rows = match.new_rows;
  const Bands known = match_bands_known(context, height, params);
  const Search search{old_rows, new_rows, height, known, min_overlap};
  const std::uint64_t max_shift = height - min_overlap;
  if (old_rows == new_rows &&
      std::equal(current.rgba.begin(), current.rgba.begin() + static_cast<std::ptrdiff_t>(width * height * 4),
                 previous.rgba.begin())) {
    FrameMatch same = unmoved_or_whole_repeats(search, max_shift, context);
    same.old_rows = std::move(match.old_rows);
    same.new_rows = std::move(match.new_rows);
    return same;
  }
  const auto votes = anchor_votes(search, max_shift);
  // Many rows of their own decide whatever else changed: what disagrees
  // there repainted meanwhile and is handed back as changed.
  std::optional<Candidate> chosen = surely_anchored(votes);
  const bool sure = chosen.has_value();
  how.sure = sure;
  std::vector<Candidate> exact, partial;
  if (!sure) score_shifts(search, max_shift, votes, exact, partial);

  // Rows that disagree take no part: a shift is decided by the rows that
  // agree, and among several by the rows that occur once.
  std::vector<Candidate> pool = exact;
  pool.insert(pool.end(), partial.begin(), partial.end());
  if (!sure && pool.empty()) return match;

  if (!chosen) chosen = anchored(pool);
  if (!chosen) {
    // Without rows that occur once, only shifts where every row agrees.
    const std::vector<Candidate>& tied = exact;
    if (tied.size() == 1 && overlap_has_a_row_of_its_own(search, tied.front().shift)) {
      chosen = tied.front();
    } else if (const auto wheel = context.wheel_shift) {
      const auto near = [&](const Candidate& c) { return near_wheel(c.shift, *wheel); };
      if (std::count_if(tied.begin(), tied.end(), near) == 1) chosen = *std::find_if(tied.begin(), tied.end(), near);
    }
    if (!chosen) {
      // Content that agrees unshifted has not moved; only its bands changed.
      // Unless the wheel turned meanwhile and repeated rows fit a move too.
      const auto still = std::find_if(tied.begin(), tied.end(), [](const Candidate& c) { return c.shift == 0; });
      std::vector<std::uint64_t> shifts;
      for (const auto& c : tied) shifts.push_back(c.shift);
      if (still != tied.end() && (!context.may_have_moved || !short_repeat(shifts, height))) {
        chosen = *still;
      } else {
        match.ambiguous = !tied.empty() || !partial.empty();
        for (const auto& c : tied.empty() ? partial : tied) match.candidates.push_back(c.shift);
        return match;
      }
    }
  }
  // What disagrees at the chosen shift must be fixed elements or a small
  // patch that changed by itself.
  PixelVerdict verdict = compare_pixels(previous, current, search, chosen->shift);
  const bool small = changes_are_small(verdict, current);
  if (!sure && !small) return match;
  if (!sure && !verdict.changed_rows.empty() && chosen->votes < kRepaintAnchors) return match;
  how.much_changed = !small || (chosen->shift == 0 && !few_patches(verdict.changed_rows, height));
  match.estimate = {true, chosen->shift};
  // Where much repainted, blocks inside it may look alike at their place by
  // chance: such a pair tells no new bands.
  match.bands = small ? pair_bands(search, verdict, chosen->shift) : search.known;
  match.changed_rows = std::move(verdict.changed_rows);
  return match;
}

}  // namespace

FrameMatch match_frames(const RgbaFrame& previous, const RgbaFrame& current, const OffsetSearchParams& params,
                        const MatchContext& context) {
  RowsVerdict how;
  FrameMatch match = match_rows(previous, current, params, context, how);
  // Over a background that stays put no row of one frame is any row of the
  // other once the content moved: at most its bare rows agree unmoved, with
  // the text changed all over. What moves tells then: the pixels of the
  // colours that move with the page. Such a pair tells no bands.
  const bool unmoved_all_over = match.estimate.found && match.estimate.shift == 0 && how.much_changed;
  // Repeated rows that fit several moves stay so whatever the colours.
  const bool repeats =
      std::any_of(match.candidates.begin(), match.candidates.end(), [](std::uint64_t s) { return s > 0; });
  const bool comparable = holds_its_pixels(previous) && holds_its_pixels(current) &&
                          previous.width == current.width && previous.height == current.height;
  if ((match.estimate.found && !unmoved_all_over) || repeats || !comparable) return match;
  const auto colours = moving_colours(previous, current, match.old_rows, match.new_rows);
  if (colours.empty()) return match;
  // Only many rows of their own decide there: a text's lines may differ in a
  // few glyphs only, and a pair that shares nothing may line those up.
  RowsVerdict moved;
  FrameMatch moving = match_rows(moving_layer(previous, colours), moving_layer(current, colours), params, context, moved);
  if (!moving.estimate.found || moving.estimate.shift == 0 || !moved.sure) return match;
  moving.bands = match_bands_known(context, current.height, params);
  moving.over_fixed_background = true;
  return moving;
}

}  // namespace tarvio::scroll
