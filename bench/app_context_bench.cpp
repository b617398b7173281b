// SPDX-License-Identifier: MIT
// The asset protocol's per-request work: a lookup with fallbacks, decoding a
// page, and a whole HTML answer with its policy header and fresh nonce.
#include <benchmark/benchmark.h>

#include "core/app_context.hpp"
#include "core/app_context_protocol.hpp"

namespace {

using namespace tarvio::core::app_context;

const AppContext& ctx() {
  static const AppContext c = build_app_context();
  return c;
}

void BM_LookupWithFallback(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lookup_asset(ctx(), "/settings?x=1"));
}
BENCHMARK(BM_LookupWithFallback);

void BM_DecodeLargestAsset(benchmark::State& state) {
  const EmbeddedAsset* largest = &ctx().assets.assets[0];
  for (const EmbeddedAsset& a : ctx().assets.assets) {
    if (a.decoded_size > largest->decoded_size) largest = &a;
  }
  for (auto _ : state) benchmark::DoNotOptimize(decode_asset(*largest));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largest->decoded_size));
  state.SetLabel(std::string{largest->path});
}
BENCHMARK(BM_DecodeLargestAsset);

void BM_RespondSettingsPage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(respond(ctx(), "/settings/index.html"));
}
BENCHMARK(BM_RespondSettingsPage);

}  // namespace

BENCHMARK_MAIN();
