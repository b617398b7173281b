// SPDX-License-Identifier: MIT
// Sync throughput: captures queued (outbox write on the caller's thread) and
// uploaded by the flush thread to a real WebDAV server on loopback.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "velmora/sync_credentials.hpp"
#include "velmora/sync_engine.hpp"
#include "test_support/lighttpd_peer.hpp"

namespace {

namespace se = velmora::sync_engine;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kCaptureBytes = 1 << 20;
constexpr int kCaptures = 100;

// A temporary directory that lives as long as the object. Both benchmarks declare it before the
// engine, so the engine is destroyed first and its files go afterwards.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "tarvio-sync-bench-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so the pattern has to be a mutable
    // local; on failure path stays empty.
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

se::Bytes capture(int seed) {
  se::Bytes bytes(kCaptureBytes);
  // The cast keeps the low 8 bits: with seed 0 the bytes run 0, 31, 62, and index 9 gives 279 -
  // 256 = 23. Different seeds below 256 give different contents.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return bytes;
}

std::shared_ptr<se::MemoryCredentialStore> credentials() {
  // The same user name and password go to the LighttpdPeer constructor, and the user name to
  // SyncSettings; change them together.
  auto store = std::make_shared<se::MemoryCredentialStore>();
  (void)store->set_password("bench", "bench-pw");
  return store;
}

// The caller's cost of queueing one 1 MB capture: blob write, index rewrite.
void BM_Enqueue1MB(benchmark::State& state) {
  Scratch data;
  auto engine = se::open(data.path, credentials());
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    se::Bytes bytes = capture(n);
    state.ResumeTiming();
    // Names wrap after 100 captures while the seed does not: capture 100 goes to Bench/0.png
    // again, with other bytes.
    engine->enqueue(true, fmt::format("Bench/{}.png", n++ % 100), std::move(bytes));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCaptureBytes));
}
BENCHMARK(BM_Enqueue1MB)->Unit(benchmark::kMillisecond);

// 100 captures of 1 MB queued and uploaded to lighttpd until the flush
// thread ends.
void BM_EnqueueAndUpload100Captures(benchmark::State& state) {
  if (auto missing = sync_test::LighttpdPeer::missing(); !missing.empty()) {
    state.SkipWithError(missing.c_str());
    return;
  }
  sync_test::LighttpdPeer peer("bench", "bench-pw");
  if (!peer.running()) {
    state.SkipWithError("lighttpd did not start");
    return;
  }
  se::SyncSettings settings{true, peer.url(), "bench", "Bench"};
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Scratch data;
    auto engine = se::open(data.path, credentials());
    std::vector<se::Bytes> captures;
    for (int i = 0; i < kCaptures; ++i) captures.push_back(capture(i));
    // Gives each iteration its own remote folder, Bench/1/ first, then Bench/2/.
    ++round;
    state.ResumeTiming();
    for (int i = 0; i < kCaptures; ++i) {
      engine->enqueue(true, fmt::format("Bench/{}/capture-{}.png", round, i), std::move(captures[i]));
      // Called after every enqueue, so uploading can overlap with the queueing of later captures.
      engine->ensure_flush_thread(settings);
    }
    // The data directory is new in each iteration, so the history must hold exactly this round's
    // 100 entries.
    if (!engine->wait_until_idle(300s) || engine->history().size() != kCaptures ||
        engine->history().front().status != "success") {
      state.SkipWithError("uploads did not finish");
      return;
    }
    state.PauseTiming();
    std::error_code ignored;
    fs::remove_all(peer.root() / "Bench", ignored);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCaptures * kCaptureBytes));
}
// Real time is measured because the uploads run on another thread, whose work the calling thread's
// CPU time would miss.
BENCHMARK(BM_EnqueueAndUpload100Captures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
