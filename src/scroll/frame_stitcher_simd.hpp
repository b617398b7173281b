// SPDX-License-Identifier: MIT
#pragma once
// Sums of absolute byte differences for the offset estimator: a plain loop and
// packed-byte versions (SSE2, AVX2). Every kernel returns exactly the plain
// sum. Any thread.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvio::scroll {

enum class SadKernel { Scalar, Sse2, Avx2 };

// The fastest kernel this CPU runs, decided once per process.
SadKernel best_sad_kernel();
bool sad_kernel_supported(SadKernel kernel);

using SadFunction = std::uint64_t (*)(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);
// An unsupported kernel gives the plain loop.
SadFunction sad_function(SadKernel kernel);

// Σ |a[i] − b[i]| over i < n.
std::uint64_t sum_abs_diff(SadKernel kernel, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace tarvio::scroll
