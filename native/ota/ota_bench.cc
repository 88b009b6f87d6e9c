// Start-up cost of the update cache: Boot with a staged bundle, hashing at
// once or on a thread of its own, and the hash alone.
#include <benchmark/benchmark.h>

#include "ota/cache.h"
#include "ota/test_support.h"

namespace zq::ota {
namespace {

using namespace testing;

struct EmptyPage : FileTree {
  std::optional<std::string> Read(std::string_view) const override { return std::nullopt; }
};

// A page of about `size` bytes that does not compress, like fonts and
// minified scripts.
std::string PageOf(size_t size) {
  std::string noise(size, '\0');
  uint64_t x = 88172645463325252ull;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = char(x);
  }
  return MakeZip({{"index.html", "<!doctype html>"}, {"assets/app.js", noise}});
}

// Boot of a release in `phase`: "staged" is the first start after a
// download (the row is rewritten as "trial"), "ready" every later start.
void BootRelease(benchmark::State& state, bool deferred, const char* phase) {
  TempDir dir;
  TestSigner signer;
  std::string archive = PageOf(size_t(state.range(0)));
  std::string path = (dir.path / "updates.sqlite").string();
  CacheSettings settings{kAppId, signer.keys.public_key, "", 0};
  auto fallback = std::make_shared<EmptyPage>();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    {
      auto store = ReleaseStore::Open(path);
      ReleaseStore::Session session(*store.value());
      (void)session.Insert(kTarget, 1, signer.Manifest(1, archive), archive);
      if (std::string_view(phase) == "ready") {
        (void)session.StartTrial(kTarget, 1);
        (void)session.MarkReady(kTarget, 1);
      }
    }
    auto cache = Cache::Open(path, kTarget, settings, nullptr);
    state.ResumeTiming();
    BootOptions options;
    if (deferred) options.fallback = fallback;
    auto booted = cache.value()->Boot(options);
    benchmark::DoNotOptimize(booted);
    state.PauseTiming();
    booted = Error{""};  // waits for a deferred hash outside the timing
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_BootStagedHashAtOnce(benchmark::State& state) {
  BootRelease(state, false, "staged");
}
void BM_BootStagedHashDeferred(benchmark::State& state) {
  BootRelease(state, true, "staged");
}
void BM_BootReadyHashAtOnce(benchmark::State& state) {
  BootRelease(state, false, "ready");
}
void BM_BootReadyHashDeferred(benchmark::State& state) {
  BootRelease(state, true, "ready");
}
void BM_Digest(benchmark::State& state) {
  std::string bytes(size_t(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(Digest(bytes));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_BootStagedHashAtOnce)
    ->Arg(2 << 20)
    ->Arg((16 << 20) - 4096)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BootStagedHashDeferred)
    ->Arg(2 << 20)
    ->Arg((16 << 20) - 4096)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BootReadyHashAtOnce)
    ->Arg(2 << 20)
    ->Arg((16 << 20) - 4096)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BootReadyHashDeferred)
    ->Arg(2 << 20)
    ->Arg((16 << 20) - 4096)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Digest)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zq::ota

BENCHMARK_MAIN();
