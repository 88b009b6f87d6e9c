// Latency of the note-changing transaction and of listing large vaults.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "vault/note_id.h"
#include "vault/notes_db.h"
#include "vault/vault.h"

namespace zq {
namespace {

void RemoveDb(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  std::error_code ignored;  // the folder stays while another database is in it
  std::filesystem::remove(std::filesystem::path(path).parent_path(), ignored);
}

// A path for a new database in a folder of this run's own.
std::string FreshPath(const std::string& name) {
  auto dir =
      std::filesystem::temp_directory_path() / ("zq-vault-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / name).string();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  return path;
}

// Write of a 4 KB note: checkpoint test, occasional pruning, upsert and an
// fsync'd commit. Reports the median and 99th percentile per call. The
// argument 0 drops the list's covering index, to show what keeping it costs.
void BM_ChangeLatency4K(benchmark::State& state) {
  const std::string path = FreshPath("change.sqlite");
  auto db = OpenDb(path);
  if (!db) {
    state.SkipWithError(db.message().c_str());
    return;
  }
  if (state.range(0) == 0) (void)db.value()->Lock().Exec("DROP INDEX listing");
  Vault vault(db.value());
  std::vector<std::string> ids;
  for (int i = 0; i < 100; i++) ids.push_back(NewNoteId());
  std::string content(4096, 'a');
  std::vector<double> micros;
  size_t n = 0;
  for (auto _ : state) {
    content[n % content.size()] = static_cast<char>('a' + n % 26);
    auto start = std::chrono::steady_clock::now();
    auto r = vault.Write("", ids[n % ids.size()], "title", content, false);
    auto end = std::chrono::steady_clock::now();
    if (!r) state.SkipWithError(r.message().c_str());
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    n++;
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  db.value().reset();
  RemoveDb(path);
}
BENCHMARK(BM_ChangeLatency4K)->Arg(1)->Arg(0)->Iterations(3000)->Unit(benchmark::kMicrosecond);

// List over 10,000 notes of the given size in bytes; the second argument 0
// drops the covering index to show what listing from the table costs.
void BM_List10k(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const bool covering = state.range(1) != 0;
  const std::string path = FreshPath("list-" + std::to_string(size) + ".sqlite");
  auto db = OpenDb(path);
  if (!db) {
    state.SkipWithError(db.message().c_str());
    return;
  }
  {
    auto conn = db.value()->Lock();
    Transaction tx(conn);
    (void)tx.Begin();
    std::string content(size, 'n');
    for (int i = 0; i < 10'000; i++) {
      auto ins = conn.Prepare(
          "INSERT INTO notes(scope,id,title,content,rev,created,updated) VALUES(?,?,?,?,1,?,?)");
      content[i % size] = static_cast<char>('a' + i % 26);
      (void)ins.value()
          .Bind("", NewNoteId(), "Note title " + std::to_string(i), content, int64_t{i}, int64_t{i})
          .Run();
    }
    (void)tx.Commit();
    if (!covering) (void)conn.Exec("DROP INDEX listing");
    (void)conn.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  Vault vault(db.value());
  for (auto _ : state) {
    auto r = vault.List("");
    if (!r || r.value().size() != 10'000) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(covering ? "covering index" : "table scan");
  db.value().reset();
  RemoveDb(path);
}
BENCHMARK(BM_List10k)
    ->ArgsProduct({{200, 4 * 1024, 50 * 1024}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
