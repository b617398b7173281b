// SPDX-License-Identifier: MIT
#include "scroll/frame_stitcher_simd.hpp"

#include <immintrin.h>

#include <algorithm>

namespace tarvio::scroll {
namespace {

// Sums the absolute differences of two byte buffers with a scalar, an SSE2 and an AVX2 kernel that
// give the same total. sum_abs_diff picks one through sad_function, which falls back to the scalar
// kernel when the processor lacks the requested one. Each wider kernel passes its remainder down:
// AVX2 leaves fewer than 64 bytes to SSE2, which leaves fewer than 16 to the scalar loop.
std::uint64_t sad_scalar(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<std::uint64_t>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
  return sum;
}

// psadbw leaves two 16-bit sums in 64-bit lanes; the lanes never overflow for
// any buffer that fits in memory.
std::uint64_t sad_sse2(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  __m128i acc0 = _mm_setzero_si128();
  __m128i acc1 = _mm_setzero_si128();
  std::size_t i = 0;
  // Two separate accumulators let the additions of one round run independently; they are joined
  // after the loops. The loads accept unaligned buffers.
  for (; i + 32 <= n; i += 32) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 16));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16));
    acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(a0, b0));
    acc1 = _mm_add_epi64(acc1, _mm_sad_epu8(a1, b1));
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(a0, b0));
  }
  const __m128i acc = _mm_add_epi64(acc0, acc1);
  const auto lanes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc)) +
                     static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
  // For n = 100 the first loop covers 96 bytes, the second none, and the last 4 are summed here.
  return lanes + sad_scalar(a + i, b + i, n - i);
}

// The target attribute allows AVX2 instructions in this function alone, so the rest of the file
// runs without them. It must be reached only after the processor check in sad_function.
__attribute__((target("avx2"))) std::uint64_t sad_avx2(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  __m256i acc0 = _mm256_setzero_si256();
  __m256i acc1 = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 32));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 32));
    acc0 = _mm256_add_epi64(acc0, _mm256_sad_epu8(a0, b0));
    acc1 = _mm256_add_epi64(acc1, _mm256_sad_epu8(a1, b1));
  }
  const __m256i acc = _mm256_add_epi64(acc0, acc1);
  // Folds four 64-bit lanes into two, which the next statement adds together.
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  const auto lanes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
                     static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
  return lanes + sad_sse2(a + i, b + i, n - i);
}

}  // namespace

bool sad_kernel_supported(SadKernel kernel) {
  switch (kernel) {
    case SadKernel::Scalar:
    case SadKernel::Sse2: return true;  // part of every x86-64
    case SadKernel::Avx2: return __builtin_cpu_supports("avx2") != 0;
  }
  return false;
}

SadKernel best_sad_kernel() {
  // Initialised once, even with concurrent first calls, so the processor is queried a single time.
  static const SadKernel best = sad_kernel_supported(SadKernel::Avx2) ? SadKernel::Avx2 : SadKernel::Sse2;
  return best;
}

SadFunction sad_function(SadKernel kernel) {
  if (!sad_kernel_supported(kernel)) return sad_scalar;
  switch (kernel) {
    case SadKernel::Scalar: return sad_scalar;
    case SadKernel::Sse2: return sad_sse2;
    case SadKernel::Avx2: return sad_avx2;
  }
  // Reached only by a value outside the enumerators.
  return sad_scalar;
}

// Compares only the common length: with 10 and 8 bytes the last two are ignored, and an empty span
// gives 0.
std::uint64_t sum_abs_diff(SadKernel kernel, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return sad_function(kernel)(a.data(), b.data(), std::min(a.size(), b.size()));
}

}  // namespace tarvio::scroll
