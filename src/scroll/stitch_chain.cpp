// SPDX-License-Identifier: MIT
#include "scroll/stitch_chain.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tarvio::scroll {
namespace {

constexpr std::size_t kSpareFrames = 2;
// A frame identical to the one before confirms the rows it shows only once
// the picture has stood this long: two captures of one paint (perhaps one
// caught mid-paint) confirm nothing.
constexpr auto kStillConfirms = std::chrono::milliseconds(40);

// A paint in progress lasts a frame or two: a look that goes on showing is
// the page's own (content that moved within the page), and is taken.
constexpr int kMidPaintSkips = 2;
// "Most" rows caught at another move: three in four.
constexpr std::uint64_t kMidPaintShare = 4;

enum HeldState : std::uint8_t { Unseen = 0, SeenOnce = 1, Confirmed = 2 };

void let_go(FrameChain& chain, RgbaFrame frame) {
  if (chain.spare.size() < kSpareFrames && frame.rgba.capacity() > 0) chain.spare.push_back(std::move(frame));
}

void let_go(FrameChain& chain, std::optional<RgbaFrame>& frame) {
  if (frame) let_go(chain, std::move(*frame));
  frame.reset();
}

std::size_t row_bytes(const StitchedImage& image) { return std::size_t{image.width} * 4; }

// Page row `row` of the held rows, growing them as needed.
std::uint8_t* held_row(StitchedImage& image, FrameChain& chain, std::uint64_t row) {
  const std::uint64_t index = row - image.height();
  if (index >= chain.held_state.size()) {
    chain.held_state.resize(index + 1, Unseen);
    chain.held.resize(chain.held_state.size() * row_bytes(image));
  }
  return chain.held.data() + index * row_bytes(image);
}

std::uint8_t& held_state(StitchedImage& image, FrameChain& chain, std::uint64_t row) {
  (void)held_row(image, chain, row);
  return chain.held_state[row - image.height()];
}

void hold(StitchedImage& image, FrameChain& chain, std::uint64_t row, const std::uint8_t* pixels, HeldState state) {
  std::memcpy(held_row(image, chain, row), pixels, row_bytes(image));
  chain.held_state[row - image.height()] = state;
}

// Held rows join the image from the front while `joins` says so, as far as
// the limits let them. Appended, or Limit once a row did not fit.
template <class Joins>
AppendOutcome join_held(StitchedImage& image, FrameChain& chain, Joins joins, std::uint64_t& joined) {
  const std::size_t bytes = row_bytes(image);
  std::size_t n = 0;
  while (n < chain.held_state.size() && joins(chain.held_state[n], image.height() + n)) ++n;
  const std::uint64_t room = image_room(image);
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
  image.pixels.insert(image.pixels.end(), chain.held.begin(), chain.held.begin() + static_cast<std::ptrdiff_t>(take * bytes));
  chain.held.erase(chain.held.begin(), chain.held.begin() + static_cast<std::ptrdiff_t>(take * bytes));
  chain.held_state.erase(chain.held_state.begin(), chain.held_state.begin() + static_cast<std::ptrdiff_t>(take));
  joined = take;
  if (take < n) return {.kind = AppendKind::Limit, .new_height = image.height() + 1, .max_height = image.max_height};
  return {.kind = AppendKind::Appended};
}

const std::uint8_t* frame_row(const RgbaFrame& frame, std::uint64_t y) {
  return frame.rgba.data() + y * std::size_t{frame.width} * 4;
}

bool same_picture(const RgbaFrame& a, const RgbaFrame& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

// Rows of the new frame between the pair's bands that disagree with the
// older frame at the match's move.
std::vector<std::uint64_t> rows_off_the_move(const std::vector<std::uint64_t>& old_rows,
                                             const std::vector<std::uint64_t>& new_rows, const FrameMatch& match) {
  const std::uint64_t height = new_rows.size(), shift = match.estimate.shift;
  std::vector<std::uint64_t> rows;
  for (std::uint64_t y = match.bands.top; y + match.bands.bottom < height && y + shift < height; ++y) {
    if (new_rows[y] != old_rows[y + shift]) rows.push_back(y);
  }
  return rows;
}

// The move at which the first of `rows` that the older frame shows exactly
// once lines up with it; none when no such row is among them.
std::optional<std::int64_t> move_of_a_row_of_its_own(const std::vector<std::uint64_t>& old_rows,
                                                     const std::vector<std::uint64_t>& new_rows,
                                                     const std::vector<std::uint64_t>& rows) {
  std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint64_t>> in_old;  // count, row
  for (std::uint64_t y = 0; y < old_rows.size(); ++y) {
    auto& seen = in_old[old_rows[y]];
    ++seen.first;
    seen.second = y;
  }
  for (std::uint64_t y : rows) {
    const auto it = in_old.find(new_rows[y]);
    if (it != in_old.end() && it->second.first == 1) {
      return static_cast<std::int64_t>(it->second.second) - static_cast<std::int64_t>(y);
    }
  }
  return std::nullopt;
}

// The new frame of the match was caught while the page painted its move:
// the rows that disagree with the old frame at the match's move show what
// the old frame shows at another move (a part of the view already at its new
// place, or still at its old one, which passes for a repaint in place or for
// a fixed element). A row of its own in the old frame among them tells that
// move, and most of the others agree there too (the old frame may have been
// caught so itself). Rows that repeat tell nothing; a picture that loaded or
// a spinner that turned shows something the old frame never showed. The new
// frame may show such a row twice: at its new place above the paint's edge
// and at its old place below. Read from the signatures the match compared.
bool caught_mid_paint(const FrameMatch& match) {
  const auto& old_rows = match.old_rows;
  const auto& new_rows = match.new_rows;
  if (match.over_fixed_background || old_rows.empty() || old_rows.size() != new_rows.size()) return false;
  const auto disagreeing = rows_off_the_move(old_rows, new_rows, match);
  const auto move = move_of_a_row_of_its_own(old_rows, new_rows, disagreeing);
  if (!move) return false;
  std::uint64_t compared = 0, agreeing = 0;
  for (std::uint64_t y : disagreeing) {
    const std::int64_t at = static_cast<std::int64_t>(y) + *move;
    if (at < 0 || at >= static_cast<std::int64_t>(old_rows.size())) continue;
    ++compared;
    if (old_rows[static_cast<std::size_t>(at)] == new_rows[y]) ++agreeing;
  }
  return agreeing * kMidPaintShare >= compared * (kMidPaintShare - 1);
}

// The first move: the bands are known now. The image, the first frame whole
// so far, ends at its footer's top; the footer joins at the end.
void learn_bands(StitchedImage& image, FrameChain& chain, const Bands& bands) {
  if (!chain.moved) {
    // A fixed element lower down that this first move lined up with itself
    // is not known yet: the first frame's lowest third joins only once later
    // frames confirm it.
    const std::uint64_t height = image.previous.height;
    const std::uint64_t keep = chain.previous_top + height - std::max(bands.bottom, height / 3);
    if (image.height() > keep) {
      image.pixels.resize(keep * row_bytes(image));
      chain.held.clear();
      chain.held_state.clear();
      chain.repaints.erase(chain.repaints.lower_bound(keep), chain.repaints.end());
    }
    chain.moved = true;
  }
  chain.recent.push_back(bands);
  if (chain.recent.size() > FrameChain::kSteadyMoves) chain.recent.erase(chain.recent.begin());
  if (chain.recent.size() == FrameChain::kSteadyMoves) {
    chain.steady = chain.recent.front();
    for (const Bands& b : chain.recent) {
      chain.steady.top = std::min(chain.steady.top, b.top);
      chain.steady.bottom = std::min(chain.steady.bottom, b.bottom);
    }
  }
  // Rows confirm outside the steady bands and this move's own: something that
  // stayed in place once (an animation between two of its steps) only keeps
  // this move from confirming its rows.
  chain.bands = {std::max(chain.steady.top, bands.top), std::max(chain.steady.bottom, bands.bottom)};
}

std::uint8_t* image_row(StitchedImage& image, std::uint64_t row) { return image.pixels.data() + row * row_bytes(image); }

// Joined rows whose new look is still waiting for a second paint take it
// from their last sighting: below `first` they have left the view.
void repaint_leaving(StitchedImage& image, FrameChain& chain, std::uint64_t first) {
  const std::uint64_t end = std::min(first, image.height());
  for (auto it = chain.repaints.begin(); it != chain.repaints.end() && it->first < first;) {
    if (it->first < end) {
      std::memcpy(image_row(image, it->first), it->second.data(), row_bytes(image));
      ++chain.rows_repainted;
    }
    it = chain.repaints.erase(it);
  }
}

// Joined rows the newer frame shows in [first, last): a row that looks
// otherwise now takes the new look once the older frame showed it alike
// too, else it waits for another paint.
void repaint_joined(StitchedImage& image, FrameChain& chain, std::uint64_t old_last, const RgbaFrame& newer,
                    std::uint64_t new_top, std::uint64_t first, std::uint64_t last,
                    const std::vector<std::uint8_t>& changed) {
  repaint_leaving(image, chain, first);
  const std::size_t bytes = row_bytes(image);
  for (std::uint64_t row = first; row < std::min(last, image.height()); ++row) {
    const std::uint8_t* now = frame_row(newer, row - new_top);
    if (std::memcmp(now, image_row(image, row), bytes) == 0) {
      chain.repaints.erase(row);
    } else if (row < old_last && !changed[row - new_top]) {
      std::memcpy(image_row(image, row), now, bytes);
      ++chain.rows_repainted;
      chain.repaints.erase(row);
    } else {
      chain.repaints[row].assign(now, now + bytes);
    }
  }
}

std::vector<std::uint8_t> changed_mask(const FrameMatch& match, std::uint64_t height) {
  std::vector<std::uint8_t> changed(height, 0);
  for (std::uint64_t y : match.changed_rows) changed[y] = 1;
  return changed;
}

// The rows two frames show of the page: the older at `old_top`, the newer
// at `new_top`, both inside the pair's bands. Rows leaving the view join
// from the older frame; rows both show alike are confirmed; rows only the
// newer shows are held; joined rows in view follow a repaint.
void sight_rows(StitchedImage& image, FrameChain& chain, const RgbaFrame& older, std::uint64_t old_top,
                const RgbaFrame& newer, std::uint64_t new_top, const FrameMatch& match) {
  const std::uint64_t height = newer.height, top = match.bands.top, bottom = match.bands.bottom;
  const std::uint64_t new_first = new_top + top, new_last = new_top + height - bottom;
  const std::uint64_t old_last = old_top + older.height - bottom;
  const auto changed = changed_mask(match, height);
  const std::uint64_t end = image.height();
  // Over a background that stays put every joined row looks otherwise in
  // each frame: it keeps the look it joined with.
  if (match.over_fixed_background) {
    repaint_leaving(image, chain, new_first);
  } else {
    repaint_joined(image, chain, old_last, newer, new_top, new_first, new_last, changed);
  }
  for (std::uint64_t row = end; row < new_first; ++row) {
    std::uint8_t& state = held_state(image, chain, row);
    if (state == Confirmed) continue;
    if (state == SeenOnce) ++chain.rows_seen_once;
    if (row >= old_top && row < old_last) {
      hold(image, chain, row, frame_row(older, row - old_top), Confirmed);
    } else {
      state = Confirmed;  // never in sight: the held pixels stay blank
    }
  }
  for (std::uint64_t row = std::max(end, new_first); row < new_last; ++row) {
    const std::uint64_t y = row - new_top;
    std::uint8_t& state = held_state(image, chain, row);
    const bool both = row < old_last;
    if (both && !changed[y]) {
      hold(image, chain, row, frame_row(newer, y), Confirmed);
    } else if (state != Confirmed) {
      // Unconfirmed: the latest sighting stands until two paints agree.
      hold(image, chain, row, frame_row(newer, y), SeenOnce);
    }
  }
}

// Before the content first moved the image is the first frame, bands and
// all: a repaint there follows the same rule.
void sight_unmoved(StitchedImage& image, FrameChain& chain, const RgbaFrame& newer, const FrameMatch& match) {
  repaint_joined(image, chain, newer.height, newer, 0, 0, newer.height, changed_mask(match, newer.height));
}

// A frame joins the image's count at most once an interval.
void count_frame(StitchedImage& image, FrameChain& chain, FrameClock::time_point at) {
  if (chain.counted_at && at - *chain.counted_at < image.config.interval) return;
  ++image.frames;
  chain.counted_at = at;
}

ChainStep took(StitchedImage& image, FrameChain& chain, FrameClock::time_point at, std::uint64_t shift) {
  std::uint64_t joined = 0;
  const auto outcome = join_held(image, chain, [](std::uint8_t state, std::uint64_t) { return state == Confirmed; }, joined);
  if (outcome.kind == AppendKind::Limit) return {ChainEvent::Refused, joined, outcome, shift};
  if (joined == 0) return {shift == 0 ? ChainEvent::Still : ChainEvent::Moved, 0, {}, shift};
  // A frame counts as stitched when it moved the view on.
  if (shift > 0) count_frame(image, chain, at);
  return {ChainEvent::Appended, joined, outcome, shift};
}

}  // namespace

RgbaFrame take_spare(FrameChain& chain) {
  if (chain.spare.empty()) return {};
  RgbaFrame frame = std::move(chain.spare.back());
  chain.spare.pop_back();
  return frame;
}

ChainStep offer_frame(StitchedImage& image, FrameChain& chain, RgbaFrame frame, FrameClock::time_point at,
                      const OffsetSearchParams& params, const std::optional<WheelSays>& wheel) {
  if (!chain.counted_at) chain.counted_at = chain.previous_at;
  // Repeated lines moved by whole lines look unmoved: with the wheel turned
  // since `previous`, an identical picture of them tells nothing by itself.
  const bool may_have_moved = wheel && !(wheel->rested && wheel->rested == chain.previous_rested);
  if (same_picture(image.previous, frame) && !(may_have_moved && repeats_itself(frame, params, chain.steady))) {
    // Nothing painted since: a still screen once it has stood a while.
    const auto wait = std::min<FrameClock::duration>(kStillConfirms, image.config.interval);
    let_go(chain, chain.stray);
    if (at - chain.previous_at < wait) {
      let_go(chain, std::move(frame));
      return {ChainEvent::Still, 0, {}, 0};
    }
    FrameMatch still;
    still.estimate = {true, 0};
    still.bands = chain.bands;
    if (!chain.moved) {
      sight_unmoved(image, chain, frame, still);
      let_go(chain, std::move(frame));
      return {ChainEvent::Still, 0, {}, 0};
    }
    sight_rows(image, chain, image.previous, chain.previous_top, frame, chain.previous_top, still);
    let_go(chain, std::move(frame));
    return took(image, chain, at, 0);
  }
  const bool seen_before = chain.stray && same_picture(*chain.stray, frame);
  const bool stood = seen_before && at - chain.stray_since >= kWheelStood;
  const std::optional<std::uint64_t> wheel_shift = wheel && stood ? wheel->shift : std::nullopt;
  FrameMatch match = match_frames(image.previous, frame, params, {chain.steady, wheel_shift, may_have_moved});
  const RgbaFrame* base = &image.previous;
  std::uint64_t base_top = chain.previous_top;
  if (!match.estimate.found && chain.older) {
    // `previous` may have been caught mid-paint: the frame before it.
    FrameMatch again = match_frames(*chain.older, frame, params, {chain.steady, std::nullopt, wheel.has_value()});
    if (again.estimate.found && chain.older_top + again.estimate.shift >= chain.previous_top) {
      match = std::move(again);
      base = &*chain.older;
      base_top = chain.older_top;
    }
  }
  if (!match.estimate.found) {
    if (seen_before) {
      let_go(chain, std::move(frame));
    } else {
      let_go(chain, chain.stray);
      chain.stray = std::move(frame);
      chain.stray_since = at;
    }
    // The picture stands and nothing places it: not the rows, nor the wheel
    // once it has rested and the picture stood.
    const bool wheel_pending = wheel && !(wheel->rested && stood);
    if (seen_before && !wheel_pending) return {ChainEvent::Lost, 0, {}, 0};
    return {match.ambiguous ? ChainEvent::Unsure : ChainEvent::Unmatched, 0, {}, 0};
  }
  if (chain.mid_paint_skips < kMidPaintSkips && caught_mid_paint(match)) {
    ++chain.mid_paint_skips;
    let_go(chain, std::move(frame));
    return {ChainEvent::Unmatched, 0, {}, 0};
  }
  chain.mid_paint_skips = 0;
  let_go(chain, chain.stray);
  const std::uint64_t shift = match.estimate.shift;
  const std::uint64_t top = base_top + shift;
  if (shift > 0) learn_bands(image, chain, match.bands);
  if (chain.moved) {
    match.bands = chain.bands;
    sight_rows(image, chain, *base, base_top, frame, top, match);
  } else {
    sight_unmoved(image, chain, frame, match);
  }
  if (base == &image.previous) {
    if (shift > 0) {
      let_go(chain, chain.older);
      chain.older = std::exchange(image.previous, std::move(frame));
      chain.older_top = chain.previous_top;
    } else {
      let_go(chain, std::exchange(image.previous, std::move(frame)));
    }
  } else {
    // The frame caught mid-paint goes; the older frame stays the one before.
    let_go(chain, std::exchange(image.previous, std::move(frame)));
  }
  chain.previous_top = top;
  chain.previous_at = at;
  chain.previous_rested = wheel ? wheel->rested : std::nullopt;
  return took(image, chain, at, top - base_top);
}

void finish_chain(StitchedImage& image, FrameChain& chain) {
  // Rows whose new look one paint showed end in it: the page's last look.
  repaint_leaving(image, chain, std::numeric_limits<std::uint64_t>::max());
  if (!chain.moved) return;
  const RgbaFrame& last = image.previous;
  const std::uint64_t footer_top = chain.previous_top + last.height - chain.bands.bottom;
  // Held rows down to the footer, from their last sighting.
  std::uint64_t joined = 0;
  const auto outcome = join_held(
      image, chain,
      [&](std::uint8_t state, std::uint64_t row) { return state != Unseen && row < footer_top; }, joined);
  chain.held.clear();
  chain.held_state.clear();
  if (outcome.kind == AppendKind::Limit || image.height() < footer_top) return;
  // The image may reach below the footer's top where rows joined before
  // the footer grew: the footer shows over them, as on the screen.
  image.pixels.resize(footer_top * row_bytes(image));
  const std::uint64_t rows = std::min(chain.bands.bottom, image_room(image));
  image.pixels.insert(image.pixels.end(), frame_row(last, last.height - chain.bands.bottom),
                      frame_row(last, last.height - chain.bands.bottom + rows));
}

}  // namespace tarvio::scroll
