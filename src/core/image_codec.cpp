// SPDX-License-Identifier: MIT
#include "core/image_codec.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <zlib.h>

namespace tarvio::core::image_codec {

bool size_allowed(std::uint64_t width, std::uint64_t height) {
  return width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

bool picture_size_allowed(std::uint64_t width, std::uint64_t height) {
  return width <= kMaxPictureSide && height <= kMaxPictureSide && width * height <= kMaxPixels;
}

namespace {

using platform::ErrorCode;
using platform::fail;

// ---- PNG writer ------------------------------------------------------------
// Written by hand on top of zlib so that row bands can be deflated on several
// cores: each band is its own raw deflate run ended with a full flush (byte
// aligned, no final block), the last one with Z_FINISH, and the runs are
// concatenated behind one zlib header into a single IDAT. The Adler-32 of the
// whole stream is combined from the bands'.

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 24));
  out.push_back(std::uint8_t(v >> 16));
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
               std::size_t size) {
  put_u32(out, std::uint32_t(size));
  std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  uLong crc = crc32_z(0, out.data() + type_at, 4 + size);
  put_u32(out, std::uint32_t(crc));
}

// Written without branches so that the compiler vectorises the loops below.
inline int paeth(int a, int b, int c) {
  int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  int ab = pb < pa ? b : a;
  int min_ab = pb < pa ? pb : pa;
  return pc < min_ab ? c : ab;
}

inline unsigned cost_of(int v) { return unsigned(std::abs(int(std::int8_t(std::uint8_t(v))))); }

// Adaptive filtering with libpng's heuristic: the filter whose output has the
// smallest sum of absolute values. The sums come from one branch-free pass
// the compiler vectorises; only the chosen filter is then written.
inline int choose_filter(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, unsigned bpp) {
  unsigned s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  for (std::size_t i = 0; i < bpp; ++i) {
    int b = prev[i], x = cur[i];
    s0 += cost_of(x), s1 += cost_of(x), s2 += cost_of(x - b), s3 += cost_of(x - (b >> 1)), s4 += cost_of(x - b);
  }
  const std::uint8_t* left = cur;
  const std::uint8_t* up_left = prev;
  for (std::size_t i = bpp; i < n; ++i) {
    int a = left[i - bpp], b = prev[i], c = up_left[i - bpp], x = cur[i];
    s0 += cost_of(x);
    s1 += cost_of(x - a);
    s2 += cost_of(x - b);
    s3 += cost_of(x - ((a + b) >> 1));
    s4 += cost_of(x - paeth(a, b, c));
  }
  const unsigned sum[5] = {s0, s1, s2, s3, s4};
  int pick = 0;
  for (int k = 1; k < 5; ++k)
    if (sum[k] < sum[pick]) pick = k;
  return pick;
}

// Built twice, for AVX2 and for plain x86-64; the loader picks one for this CPU.
__attribute__((target_clones("avx2", "default")))
void filter_row(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, unsigned bpp, std::uint8_t* out) {
  const int pick = choose_filter(cur, prev, n, bpp);
  out[0] = std::uint8_t(pick);
  std::uint8_t* f = out + 1;
  for (std::size_t i = 0; i < bpp; ++i) {  // no left neighbour
    int b = prev[i], x = cur[i];
    f[i] = std::uint8_t(pick == 2 || pick == 4 ? x - b : pick == 3 ? x - (b >> 1) : x);
  }
  switch (pick) {
    case 0:
      std::memcpy(f + bpp, cur + bpp, n - bpp);
      break;
    case 1:
      for (std::size_t i = bpp; i < n; ++i) f[i] = std::uint8_t(cur[i] - cur[i - bpp]);
      break;
    case 2:
      for (std::size_t i = bpp; i < n; ++i) f[i] = std::uint8_t(cur[i] - prev[i]);
      break;
    case 3:
      for (std::size_t i = bpp; i < n; ++i) f[i] = std::uint8_t(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
      break;
    default:
      for (std::size_t i = bpp; i < n; ++i)
        f[i] = std::uint8_t(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
      break;
  }
}

struct Band {
  std::uint32_t first_row = 0;
  std::uint32_t rows = 0;
  bool last = false;
  // Never value-initialised: a fresh process pays for every page it touches,
  // and deflate writes only as many as the band's output needs.
  std::unique_ptr<std::uint8_t[]> out;
  std::size_t capacity = 0;  // only grows
  std::size_t out_size = 0;
  uLong adler = 1;
  uLong crc = 0;
  std::size_t raw_size = 0;
  bool ok = false;
};

// Where a band's rows come from. Rows are asked for top-down, starting with
// the one above the band. Null: the row cannot be had.
class BandRows {
 public:
  virtual ~BandRows() = default;
  virtual const std::uint8_t* row(std::uint32_t y) = 0;
  // Whether an answer stays valid across the next call; when not, the
  // encoder keeps its own copy of the row above.
  virtual bool keeps_previous() const { return true; }
};

// The caller's whole picture in memory: rows are read in place.
class PictureRows final : public BandRows {
 public:
  PictureRows(const std::uint8_t* rgba, std::uint32_t width) : rgba_(rgba), width_(width) {}
  const std::uint8_t* row(std::uint32_t y) override { return rgba_ + std::size_t{y} * width_ * 4; }

 private:
  const std::uint8_t* rgba_;
  std::uint32_t width_;
};

// Rows fetched from a RowSource a chunk at a time into one buffer (a fresh
// process pays for every page it touches): a fetch overwrites the row
// answered before it.
class ChunkRows final : public BandRows {
 public:
  ChunkRows(const RowSource& source, unsigned band, std::uint32_t width, std::uint32_t end)
      : source_(source), band_(band), row_bytes_(std::size_t{width} * 4), end_(end) {}
  const std::uint8_t* row(std::uint32_t y) override {
    if (y < first_ || y >= first_ + count_) {
      first_ = y;
      count_ = std::min(kRowsPerChunk, end_ - y);
      if (!source_(band_, first_, count_, chunk_) || chunk_.size() < count_ * row_bytes_) {
        count_ = 0;
        return nullptr;
      }
    }
    return chunk_.data() + (y - first_) * row_bytes_;
  }
  bool keeps_previous() const override { return false; }

 private:
  // Small enough that the buffers stay in cache and a fresh process touches
  // few pages; large enough that the round trips per chunk do not count.
  static constexpr std::uint32_t kRowsPerChunk = 16;
  const RowSource& source_;
  unsigned band_;
  std::size_t row_bytes_;
  std::uint32_t end_;
  std::uint32_t first_ = 0;
  std::uint32_t count_ = 0;
  std::vector<std::uint8_t> chunk_;
};

void encode_band(BandRows& rows, std::uint32_t width, unsigned bpp, Band& band) {
  const std::size_t n = std::size_t{width} * bpp;
  // RGBA rows are filtered straight from the source's pixels when they stay
  // put; RGB rows (and RGBA rows that do not) are copied into two
  // alternating row buffers first.
  const bool in_place = bpp == 4 && rows.keeps_previous();
  std::vector<std::uint8_t> packed_cur(in_place ? 0 : n), packed_prev(in_place ? 0 : n);
  const std::vector<std::uint8_t> zero_row(n, 0);
  std::vector<std::uint8_t> filtered(n + 1);
  auto row_at = [&](std::uint32_t row, std::vector<std::uint8_t>& packed) -> const std::uint8_t* {
    const std::uint8_t* src = rows.row(row);
    if (in_place || src == nullptr) return src;
    std::uint8_t* d = packed.data();
    if (bpp == 4) return static_cast<const std::uint8_t*>(std::memcpy(d, src, n));
    for (std::uint32_t x = 0; x < width; ++x, src += 4, d += 3) d[0] = src[0], d[1] = src[1], d[2] = src[2];
    return packed.data();
  };
  const std::uint8_t* prev = band.first_row > 0 ? row_at(band.first_row - 1, packed_prev) : zero_row.data();
  if (prev == nullptr) return;

  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  std::size_t bound = deflateBound(&z, uLong((n + 1) * band.rows)) + 64;
  if (band.capacity < bound) {
    band.out.reset(new std::uint8_t[bound]);
    band.capacity = bound;
  }
  z.next_out = band.out.get();
  z.avail_out = uInt(band.capacity);
  band.adler = adler32(0, nullptr, 0);
  band.raw_size = (n + 1) * band.rows;
  bool ok = true;
  for (std::uint32_t r = 0; r < band.rows && ok; ++r) {
    const std::uint8_t* cur = row_at(band.first_row + r, packed_cur);
    if (cur == nullptr) {
      ok = false;
      break;
    }
    std::uint8_t* best = filtered.data();
    filter_row(cur, prev, n, bpp, best);
    band.adler = adler32_z(band.adler, best, n + 1);
    z.next_in = best;
    z.avail_in = uInt(n + 1);
    bool end = r + 1 == band.rows;
    int flush = !end ? Z_NO_FLUSH : (band.last ? Z_FINISH : Z_FULL_FLUSH);
    int rc = deflate(&z, flush);
    ok = (flush == Z_FINISH) ? rc == Z_STREAM_END : rc == Z_OK;
    ok = ok && z.avail_in == 0;
    prev = cur;
    packed_cur.swap(packed_prev);
  }
  band.out_size = z.total_out;
  deflateEnd(&z);
  band.crc = ok ? crc32_z(0, band.out.get(), band.out_size) : 0;
  band.ok = ok;
}

// Band buffers live on between calls: their pages are already touched, which
// saves tens of milliseconds on a 4K frame. Never destroyed: a snip's PNG
// may still be being coded on its own thread as the program exits.
std::mutex band_pool_lock;
std::vector<Band>& band_pool() {
  static auto* pool = new std::vector<Band>;
  return *pool;
}

// The row reader of band `index`, whose last row is just above `end`.
using RowsOfBand = std::function<std::unique_ptr<BandRows>(unsigned index, std::uint32_t end)>;

// A band whose buffers cannot be had stays not ok: the encode fails as a
// value, and nothing is thrown out of a band thread.
void encode_band_or_fail(const RowsOfBand& rows_of, unsigned index,
                         std::uint32_t width, unsigned bpp, Band& band) noexcept {
  try {
    auto rows = rows_of(index, band.first_row + band.rows);
    encode_band(*rows, width, bpp, band);
  } catch (const std::bad_alloc&) {
    band.ok = false;
  }
}

// Codes the picture in row bands on several threads; the bands come back in
// order, each ok or not.
std::vector<Band> encode_bands(std::uint32_t height, std::uint32_t width, unsigned bpp, unsigned threads,
                               const RowsOfBand& rows_of) {
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  threads = std::max(1u, std::min<unsigned>(threads, height / 64));

  std::vector<Band> bands;
  {
    std::lock_guard lock(band_pool_lock);
    bands.swap(band_pool());
  }
  bands.resize(threads);
  std::uint32_t per_band = height / threads;
  for (unsigned i = 0; i < threads; ++i) {
    bands[i].first_row = i * per_band;
    bands[i].rows = i + 1 == threads ? height - i * per_band : per_band;
    bands[i].last = i + 1 == threads;
    bands[i].ok = false;
  }
  // Bands whose thread cannot be started are coded here, after band 0.
  std::vector<std::thread> workers;
  unsigned next_here = threads;
  for (unsigned i = 1; i < threads; ++i) {
    try {
      workers.emplace_back([&, i] { encode_band_or_fail(rows_of, i, width, bpp, bands[i]); });
    } catch (const std::system_error&) {
      next_here = i;
      break;
    }
  }
  encode_band_or_fail(rows_of, 0, width, bpp, bands[0]);
  for (unsigned i = next_here; i < threads; ++i) encode_band_or_fail(rows_of, i, width, bpp, bands[i]);
  for (auto& w : workers) w.join();
  return bands;
}

void give_bands_back(std::vector<Band>& bands) {
  std::lock_guard lock(band_pool_lock);
  if (band_pool().size() < bands.size()) band_pool().swap(bands);
}

// The file around the coded bands: signature, IHDR, one IDAT holding the
// zlib header, every band's deflate run and the combined Adler-32, IEND.
bool write_png(std::uint32_t width, std::uint32_t height, unsigned bpp, const std::vector<Band>& bands,
               const PngSink& sink) {
  std::size_t idat = 2 + 4;
  for (const Band& b : bands) idat += b.out_size;
  std::vector<std::uint8_t> head;
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  head.assign(signature, signature + 8);
  std::vector<std::uint8_t> ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  ihdr.push_back(8);
  ihdr.push_back(bpp == 4 ? 6 : 2);
  ihdr.push_back(0), ihdr.push_back(0), ihdr.push_back(0);
  put_chunk(head, "IHDR", ihdr.data(), ihdr.size());
  put_u32(head, std::uint32_t(idat));
  const std::size_t type_at = head.size();
  head.insert(head.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});
  uLong crc = crc32_z(0, head.data() + type_at, head.size() - type_at);
  uLong adler = bands[0].adler;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    crc = crc32_combine(crc, bands[i].crc, z_off_t(bands[i].out_size));
    if (i > 0) adler = adler32_combine(adler, bands[i].adler, z_off_t(bands[i].raw_size));
  }
  if (!sink(head)) return false;
  for (const Band& b : bands)
    if (!sink({b.out.get(), b.out_size})) return false;
  std::vector<std::uint8_t> tail;
  put_u32(tail, std::uint32_t(adler));
  crc = crc32_z(crc, tail.data(), 4);
  put_u32(tail, std::uint32_t(crc));
  put_chunk(tail, "IEND", nullptr, 0);
  return sink(tail);
}

platform::Result<void> check_png_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return fail(ErrorCode::InvalidArgument, "PNG needs at least one pixel");
  if (!picture_size_allowed(width, height))
    return fail(ErrorCode::InvalidArgument, fmt::format("image too large: {}x{}", width, height));
  return {};
}

platform::Result<void> encode_with(std::uint32_t width, std::uint32_t height, const PngOptions& options,
                                   const RowsOfBand& rows_of,
                                   const PngSink& sink) {
  if (auto size = check_png_size(width, height); !size) return size;
  const unsigned bpp = options.colour == PngColour::Rgb ? 3 : 4;
  auto bands = encode_bands(height, width, bpp, options.threads, rows_of);
  const bool coded = std::all_of(bands.begin(), bands.end(), [](const Band& b) { return b.ok; });
  const bool written = coded && write_png(width, height, bpp, bands, sink);
  give_bands_back(bands);
  if (!coded) return fail(ErrorCode::Failed, "PNG encoder failed");
  if (!written) return fail(ErrorCode::Io, "PNG output refused");
  return {};
}

}  // namespace

// Allocation failures (a huge image on a small machine) are answered as a
// failed encode: encoders run on worker threads, where a throw would end the
// process.
platform::Result<void> encode_png_into(const std::uint8_t* rgba, std::uint32_t width,
                                       std::uint32_t height, const PngOptions& options,
                                       std::vector<std::uint8_t>& out) try {
  out.clear();
  return encode_with(
      width, height, options, [&](unsigned, std::uint32_t) { return std::make_unique<PictureRows>(rgba, width); },
      [&out](std::span<const std::uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
      });
} catch (const std::bad_alloc&) {
  return fail(ErrorCode::Failed, "PNG encoder out of memory");
}

platform::Result<void> encode_png_streamed(std::uint32_t width, std::uint32_t height, const PngOptions& options,
                                           const RowSource& rows, const PngSink& sink) try {
  return encode_with(
      width, height, options,
      [&](unsigned band, std::uint32_t end) { return std::make_unique<ChunkRows>(rows, band, width, end); },
      sink);
} catch (const std::bad_alloc&) {
  return fail(ErrorCode::Failed, "PNG encoder out of memory");
}

}  // namespace tarvio::core::image_codec
