// A writer run streaming 10 MB from a scripted agent: how fast it is read,
// how many progress events reach the page, and the app's peak memory.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "agents/agents.h"
#include "agents/agents_file.h"
#include "agents/posix_launcher.h"

namespace zq {
namespace {

constexpr size_t kStreamBytes = 10 * 1000 * 1000;

class CountingSink : public ProgressSink {
 public:
  void Send(const std::string&, std::string_view text, std::function<void()> delivered) override {
    ++events;
    bytes += int64_t(text.size());
    delivered();
  }
  std::atomic<int64_t> events{0};
  std::atomic<int64_t> bytes{0};
};

class NoDialogs : public AgentDialogs {
 public:
  Result<std::optional<std::string>> ChooseFile(const std::string&) override {
    return std::optional<std::string>();
  }
  Result<int> Ask(const TrustQuestion&) override { return 0; }
};

// VmHWM of this process in kB, after resetting it when asked.
int64_t PeakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
  }
  return 0;
}
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Writes the stream once per dialect; the agent just copies it out.
std::string MakeStream(const std::string& dir, const std::string& id) {
  std::string path = dir + "/" + id + ".out";
  std::ofstream out(path, std::ios::binary);
  std::string words;
  while (words.size() < 4000) words += "lorem ipsum dolor sit amet ";
  size_t written = 0;
  for (int n = 0; written < kStreamBytes; ++n) {
    std::string line;
    if (id == "codex") {
      line = R"({"type":"item.completed","item":{"type":"agent_message","text":"message )" +
             std::to_string(n) + " " + words + "\"}}\n";
    } else {
      line = words + "\n";
    }
    out << line;
    written += line.size();
  }
  return path;
}

void RunStream(benchmark::State& state, const std::string& id, bool expect_text) {
  char tmpl[] = "/tmp/zq-agents-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string stream = MakeStream(dir, id);
  std::string script = dir + "/" + id;
  std::ofstream(script) << "#!/bin/sh\ncat >/dev/null\nexec cat '" << stream << "'\n";
  chmod(script.c_str(), 0755);
  (void)SaveAgents(dir + "/agents.json", {{id, id, script, {}, "w", true, id.size() == 26}});

  AgentsEnvironment env = AgentsEnvironment::FromProcess(dir);
  env.temp_root = dir;
  PosixLauncher launcher;
  NoDialogs dialogs;
  CountingSink sink;
  Agents agents(env, launcher, dialogs, sink);
  std::string prompt(64 * 1024, 'p');

  int64_t peak_growth_kb = 0;
  double seconds = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    ResetPeak();
    int64_t base = PeakKb();
    auto started = std::chrono::steady_clock::now();
    auto result = agents.Run(CallContext(), "bench", id, prompt);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ++runs;
    peak_growth_kb = std::max(peak_growth_kb, PeakKb() - base);
    if (result.ok() != expect_text) {
      state.SkipWithError(result.ok() ? "unexpected text" : result.message().c_str());
      break;
    }
  }
  state.counters["events"] =
      benchmark::Counter(double(sink.events) / double(std::max<int64_t>(runs, 1)));
  state.counters["events_per_s"] = benchmark::Counter(double(sink.events) / seconds);
  state.counters["peak_growth_kB"] = benchmark::Counter(double(peak_growth_kb));
  state.counters["peak_rss_kB"] = benchmark::Counter(double(PeakKb()));
  if (expect_text) state.SetBytesProcessed(int64_t(kStreamBytes) * runs);
  std::filesystem::remove_all(dir);
}

// 10 MB of codex events (about 2,500 messages of 4 kB): all read, the last
// message returned.
void BM_CodexStream10MB(benchmark::State& state) {
  RunStream(state, "codex", true);
}
BENCHMARK(BM_CodexStream10MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// 10 MB of plain text: the run ends at the 256 KiB text limit with its
// process group killed, whatever the agent had left to write.
void BM_PlainFlood10MB(benchmark::State& state) {
  RunStream(state, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", false);
}
BENCHMARK(BM_PlainFlood10MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
