// Opening "Trash & history" over a long history of a large note: the list of
// summaries and the text of the one entry the user opens, against the full
// History reply that older pages still use.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "vault/notes_db.h"
#include "vault/vault.h"

namespace zq {
namespace {

constexpr const char* kId = "018f3a6b-2c4d-7e5f-8a9b-0c1d2e3f4a5b";
constexpr int kSnapshots = 300;
constexpr size_t kNoteBytes = 1 << 20;

// A vault whose one note has kSnapshots forced checkpoints of about 1 MB.
struct LongHistory {
  LongHistory() {
    char tmpl[] = "/tmp/zq-history-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    db = OpenDb(dir + "/notes.sqlite").value();
    vault = std::make_unique<Vault>(db);
    std::string text(kNoteBytes, 'a');
    for (int i = 0; i <= kSnapshots; ++i) {
      text[size_t(i) % kNoteBytes] = char('b' + i % 20);
      (void)vault->Write("", kId, "t", text, true);
    }
  }
  ~LongHistory() {
    vault.reset();
    db.reset();
    std::string command = "rm -rf '" + dir + "'";
    (void)std::system(command.c_str());
  }
  std::string dir;
  std::shared_ptr<Database> db;
  std::unique_ptr<Vault> vault;
};

LongHistory& Fixture() {
  static LongHistory* fixture = new LongHistory();
  return *fixture;
}

void BM_HistoryPaneOpen(benchmark::State& state) {
  Vault& vault = *Fixture().vault;
  for (auto _ : state) {
    auto list = vault.HistorySummaries("");
    if (!list || list.value().size() != size_t(kSnapshots)) state.SkipWithError("bad list");
    auto one = vault.HistorySnapshot("", list.value().front().key);
    benchmark::DoNotOptimize(one);
  }
}
BENCHMARK(BM_HistoryPaneOpen)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FullHistory(benchmark::State& state) {
  Vault& vault = *Fixture().vault;
  for (auto _ : state) {
    auto all = vault.History("");
    benchmark::DoNotOptimize(all);
  }
}
BENCHMARK(BM_FullHistory)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
