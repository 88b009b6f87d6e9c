// The mirror's costs at 10,000 notes: filling a folder for the first time,
// an idle scan, and an external edit until the import is announced.
//
//   build/native/mirror/mirror_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "mirror/mirror.h"
#include "mirror/naming.h"
#include "mirror/posix_file_system.h"
#include "vault/note_id.h"
#include "vault/notes_db.h"
#include "vault/vault.h"

namespace zq {
namespace {

namespace fs = std::filesystem;

constexpr int kNotes = 10'000;

std::string MakeTemp() {
  std::string tmpl = (fs::temp_directory_path() / "zq-mirror-bench-XXXXXX").string();
  return mkdtemp(tmpl.data());
}

// Bytes this process passed to write() and caused to reach storage.
struct IoCounters {
  int64_t wchar = 0;
  int64_t write_bytes = 0;
};
IoCounters ReadIo() {
  IoCounters io;
  std::ifstream in("/proc/self/io");
  std::string key;
  int64_t value;
  while (in >> key >> value) {
    if (key == "wchar:") io.wchar = value;
    if (key == "write_bytes:") io.write_bytes = value;
  }
  return io;
}

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A vault of kNotes notes of about 1.5 KB each.
struct Corpus {
  std::string data = MakeTemp();
  std::shared_ptr<Database> db = OpenDb(data + "/notes.sqlite").value();
  Vault vault{db};
  int64_t note_bytes = 0;

  Corpus() {
    std::vector<Vault::BatchChange> batch;
    for (int i = 0; i < kNotes; ++i) {
      std::string content = "# Note number " + std::to_string(i) + "\n\n";
      while (content.size() < 1500) content += "Some words of a paragraph that goes on. ";
      note_bytes += int64_t(content.size());
      batch.push_back({.id = NewNoteId(), .title = ExtractTitle(content), .content = content});
      if (batch.size() == 1000) {
        (void)vault.ApplyNoNotify("", batch);
        batch.clear();
      }
    }
  }
  ~Corpus() { fs::remove_all(data); }
};

Corpus& Shared() {
  static Corpus corpus;
  return corpus;
}

Mirror::Options Quiet(std::chrono::milliseconds interval) {
  Mirror::Options options;
  options.interval = interval;
  options.log = [](std::string_view) {};
  return options;
}

void BM_FirstMirror(benchmark::State& state) {
  Corpus& corpus = Shared();
  IoCounters total{};
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = MakeTemp();
    Mirror mirror(corpus.vault, nullptr, nullptr, Quiet(std::chrono::hours(1)));
    IoCounters before = ReadIo();
    state.ResumeTiming();
    auto st = mirror.Set("", dir);
    state.PauseTiming();
    if (!st) state.SkipWithError(st.message().c_str());
    IoCounters after = ReadIo();
    total.wchar += after.wchar - before.wchar;
    total.write_bytes += after.write_bytes - before.write_bytes;
    mirror.Close();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  double runs = double(state.iterations());
  state.counters["note_MB"] = double(corpus.note_bytes) / 1e6;
  state.counters["written_MB"] = double(total.wchar) / runs / 1e6;
  state.counters["to_storage_MB"] = double(total.write_bytes) / runs / 1e6;
}
BENCHMARK(BM_FirstMirror)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The real file system without its change feed, as on a network share.
class WalkingFileSystem : public FileSystem {
 public:
  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& path) override {
    return real_->OpenFolder(path);
  }
  Result<FileStat> Stat(const std::string& path) override { return real_->Stat(path); }

 private:
  std::unique_ptr<FileSystem> real_ = MakePosixFileSystem();
};

// One scan tick of a folder where nothing changed. With the change feed (a
// local disk) the tick only asks the feed, and the folder is walked once
// every 30 s regardless; without it (arg 0, a network share) every tick
// walks: one directory listing and one status per file. cpu_share is the
// CPU time of one core those ticks and walks take, in percent.
void BM_IdleScan(benchmark::State& state) {
  Corpus& corpus = Shared();
  std::string dir = MakeTemp();
  WalkingFileSystem walking;
  const bool feed = state.range(0) != 0;
  Mirror::Options options = Quiet(std::chrono::hours(1));
  if (!feed) options.fs = &walking;
  Mirror mirror(corpus.vault, nullptr, nullptr, options);
  if (!mirror.Set("", dir)) state.SkipWithError("set failed");
  // The first tick walks and starts observing.
  double start = CpuSeconds();
  benchmark::DoNotOptimize(mirror.ScanNow(""));
  const double walk = CpuSeconds() - start;
  double ticks = 0;
  for (auto _ : state) {
    start = CpuSeconds();
    auto changed = mirror.ScanNow("");
    ticks += CpuSeconds() - start;
    benchmark::DoNotOptimize(changed);
  }
  const double tick = ticks / double(state.iterations());
  const double walks = feed ? walk / double(kFullWalkEvery.count()) : 0;
  state.counters["walk_cpu_ms"] = walk * 1000;
  state.counters["cpu_share_pct"] = (tick / 0.750 + walks) * 100;
  mirror.Close();
  fs::remove_all(dir);
}
BENCHMARK(BM_IdleScan)->Unit(benchmark::kMillisecond)->Iterations(100)->Arg(1)->Arg(0);

// Another program saves a note's file; measured until the running watch
// has imported it and announced its id (the page then reads the note). The
// period is the real 750 ms and the edits fall at spread-out moments of it,
// so this is about half a period on average plus one walk and the import.
void BM_ExternalEditToImport(benchmark::State& state) {
  Corpus& corpus = Shared();
  std::string dir = MakeTemp();
  std::mutex mu;
  std::condition_variable cv;
  int announced = 0;
  Mirror mirror(
      corpus.vault,
      [&](const std::string&, const std::vector<std::string>&) {
        std::lock_guard guard(mu);
        ++announced;
        cv.notify_all();
      },
      nullptr, Quiet(std::chrono::milliseconds(750)));
  if (!mirror.Set("", dir)) state.SkipWithError("set failed");
  std::string file = dir + "/note-number-42.md";
  int round = 0;
  for (auto _ : state) {
    // Edits come at any moment of the period, not right after a tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(137 * round % 750));
    std::unique_lock guard(mu);
    int seen = announced;
    auto start = std::chrono::steady_clock::now();
    std::ofstream(file, std::ios::trunc) << "# Note number 42\nedit " << ++round;
    cv.wait_for(guard, std::chrono::seconds(5), [&] { return announced > seen; });
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (announced == seen) state.SkipWithError("no import within 5 s");
  }
  mirror.Close();
  fs::remove_all(dir);
}
BENCHMARK(BM_ExternalEditToImport)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
