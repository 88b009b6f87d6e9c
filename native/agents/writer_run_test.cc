// Writer runs against scripted agents: real child processes on a private
// folder, well-behaved or misbehaving, checked for what they leave behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "agents/agents.h"
#include "agents/agents_file.h"
#include "agents/agents_test_support.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using testing::FakeDialogs;
using testing::MakeTempDir;
using testing::NotingLauncher;
using testing::OpenDescriptors;
using testing::RecordingSink;
using testing::WriteScript;

// Shared by the cases that end through an error exit, the deadline, Stop, a cancelled page or
// shutdown: all of them report this one message.
constexpr const char* kStopped = "writing CLI failed or stopped";

// Running processes of a group, waiting a moment for killed ones to go.
// Zombies of orphaned grandchildren are left to whoever reaps orphans here.
std::vector<pid_t> LiveInGroup(pid_t pgid) {
  std::vector<pid_t> live;
  // At most 100 looks, 20 ms apart, so about two seconds. An empty look ends the wait at once, and
  // a group that outlives it is returned as found last.
  for (int i = 0; i < 100; ++i) {
    live.clear();
    for (pid_t pid : testing::ProcessesInGroup(pgid)) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
      std::string stat((std::istreambuf_iterator<char>(in)), {});
      // The command name stands in parentheses and may itself hold spaces or ')', so the last ')'
      // is the one to count from. In "42 (sh) S 1" it is at index 6 and the state letter two
      // further on, at 8. A process that went away before its file was read gives an empty string
      // and counts as gone.
      size_t paren = stat.rfind(')');
      if (paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] != 'Z') {
        live.push_back(pid);
      }
    }
    if (live.empty()) break;
    std::this_thread::sleep_for(20ms);
  }
  return live;
}

class WriterRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir("zq-writer");
    bin_ = root_ + "/bin";
    data_ = root_ + "/data";
    runs_ = root_ + "/runs";
    // The runs folder must exist before the first run, because ExpectNothingLeft looks into it
    // even when no run was started.
    for (const auto& dir : {bin_, data_, runs_}) std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // Agents goes before the folder that holds its settings file, its scripts and the folders of
    // its runs.
    agents_.reset();
    std::filesystem::remove_all(root_);
  }

  // Registers enabled agents for the given scripts: id -> script body. The
  // ids "claude" and "codex" select their event dialects.
  void Register(const std::vector<std::pair<std::string, std::string>>& scripts) {
    std::vector<Agent> list;
    for (const auto& [id, body] : scripts) {
      std::string path = bin_ + "/" + id;
      // An empty body writes no script, so the path stays missing or keeps what the test itself
      // put there.
      if (!body.empty()) WriteScript(path, body);
      // The short ids come from the order in the list, "c0", "c1" and so on. The last flag is true
      // just for ids of 26 characters, the length of the custom id the tests use.
      list.push_back({id, id, path, {}, "c" + std::to_string(list.size()), true, id.size() == 26});
    }
    // A failed ASSERT leaves only this helper, not the test that called it, and agents_ then stays
    // as it was.
    ASSERT_TRUE(SaveAgents(data_ + "/agents.json", list).ok());
    AgentsEnvironment env;
    env.user_data = data_;
    env.path_variable = "/usr/bin:/bin";
    env.home = root_;
    // The two /nowhere values are decoys: the surroundings test expects the child to see the path
    // built from path_variable and its own folder as PWD. LANG has to come through unchanged.
    env.variables = {"HOME=" + root_, "PATH=/nowhere", "PWD=/nowhere", "LANG=C"};
    env.temp_root = runs_;
    RunLimits limits;
    // Copied here, so a test that wants another run time must set run_time_ before it calls
    // Register.
    limits.run_time = run_time_;
    WriterSettings writer;
    // Shorter than the default of one second, to keep the case with a held-open output quick.
    writer.grace = 300ms;
    // Each call builds a new Agents from the file just saved and then destroys the one before it.
    // The launcher and the sink stay, so what they noted adds up over a whole test.
    agents_ = std::make_unique<Agents>(env, launcher_, dialogs_, sink_, limits, writer);
  }

  Result<std::string> Run(const std::string& job, const std::string& id,
                          const std::string& prompt = "Write.", CallContext context = {}) {
    return agents_->Run(context, job, id, prompt);
  }

  // Nothing of the runs is left: no process of their groups, no folder.
  void ExpectNothingLeft(const std::string& label) {
    // Pids still lists the children of earlier runs in the same test, so they are checked again
    // here. A child's pid also serves as its group's id, as the run makes the child the leader of
    // a group of its own.
    for (pid_t pid : launcher_.Pids()) {
      EXPECT_TRUE(LiveInGroup(pid).empty()) << label << ": processes left in group " << pid;
      // A child that ended without being waited for is a zombie, which LiveInGroup skips on
      // purpose, so it needs this check of its own.
      EXPECT_FALSE(testing::ProcessExists(pid)) << label << ": child " << pid << " not reaped";
    }
    EXPECT_TRUE(std::filesystem::is_empty(runs_)) << label << ": a run folder is left";
  }

  std::string root_, bin_, data_, runs_;
  // Also the time that a hanging case takes, since the deadline is what ends it.
  std::chrono::milliseconds run_time_ = 2000ms;
  NotingLauncher launcher_;
  FakeDialogs dialogs_;
  RecordingSink sink_;
  std::unique_ptr<Agents> agents_;
};

TEST_F(WriterRunTest, MisbehavingAgentsEndWithAClearErrorAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::string id;  // "claude" and "codex" select their dialects
    std::string script;
    std::string prompt;
    std::string expected;  // the text, or the error
    bool ok;
  };
  // 1 << 20 is 1,048,576 bytes, the number "wc -c" must print and the largest prompt these tests
  // see accepted: RefusedRunsStartNothing sends one byte more and is refused.
  const std::string big(1 << 20, 'p');  // far larger than a pipe's buffer
  // Neither "claude" nor "codex", so its output is read as plain text.
  const std::string custom = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The end of the output and the end of the child are separate events. A child that closes its
  // output and sleeps still runs into the deadline. One that exits while a grandchild holds the
  // output gets the 300 ms of grace and then fails, although "ok" was printed; with the
  // grandchild's output sent elsewhere the same text is returned. The zeros contain no line feed,
  // so they hit the line limit, while "yes" hits the text limit.
  Case cases[] = {
      {"answers", custom, "cat >/dev/null; printf 'Hello\\n\\n\\r'", "Write.", "Hello", true},
      {"reads a large prompt", custom, "wc -c", big, "1048576", true},
      {"never reads a large prompt", custom, "printf done", big, "done", true},
      {"never reads and hangs", custom, "sleep 100", big, kStopped, false},
      {"exits early with an error", custom, "printf text; exit 1", "x", kStopped, false},
      {"prints invalid JSON", "claude", "echo '{oops'", "x", "invalid or failed agent response",
       false},
      {"prints no result", "claude",
       "echo '{\"type\":\"stream_event\",\"event\":{\"delta\":{\"type\":\"text_delta\",\"text\":"
       "\"hi\"}}}'",
       "x", "no valid text returned", false},
      {"prints invalid UTF-8", custom, "printf '\\377\\376'", "x", "no valid text returned", false},
      {"prints a NUL", custom, "printf 'a\\000b'", "x", "no valid text returned", false},
      {"prints only spaces", custom, "printf '   '", "x", "no valid text returned", false},
      {"floods its output", custom, "yes", "x", "agent output too large", false},
      {"floods one endless line", "codex", "cat /dev/zero", "x", "agent output line too long",
       false},
      {"hangs", custom, "sleep 100", "x", kStopped, false},
      {"ignores SIGTERM", custom, "trap '' TERM INT HUP; while :; do sleep 1; done", "x", kStopped,
       false},
      {"closes its output and hangs", custom, "exec >&-; sleep 100", "x", kStopped, false},
      {"leaves a grandchild running", custom, "sleep 100 >/dev/null 2>&1 & printf ok", "x", "ok",
       true},
      {"leaves a grandchild holding the output", custom, "sleep 100 & printf ok", "x",
       "writing CLI left its output open", false},
      {"hangs with grandchildren", custom, "sleep 100 & sleep 100 & sleep 100", "x", kStopped,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Register({{c.id, c.script}});
    // Counted after Register, so that whatever building Agents opened belongs to both counts and
    // only the run can make a difference.
    auto fds_before = OpenDescriptors();
    auto result = Run("job", c.id, c.prompt);
    EXPECT_EQ(result.ok(), c.ok);
    EXPECT_EQ(result.ok() ? result.value() : result.message(), c.expected);
    EXPECT_EQ(OpenDescriptors(), fds_before);
    ExpectNothingLeft(c.name);
  }
}

TEST_F(WriterRunTest, AProgramThatCannotStartFailsCleanly) {
  // A file written this way has no execute permission, so it exists but cannot be started, while
  // "missing" does not exist at all. The empty bodies keep Register from writing scripts over
  // either.
  std::ofstream(bin_ + "/plain") << "not a program";
  Register({{"missing", ""}, {"plain", ""}});
  auto fds_before = OpenDescriptors();
  EXPECT_EQ(Run("a", "missing").message(), "cannot start writing CLI");
  EXPECT_EQ(Run("b", "plain").message(), "cannot start writing CLI");
  EXPECT_EQ(OpenDescriptors(), fds_before);
  // A failed start notes no pid, so ExpectNothingLeft has no groups to look at and checks only
  // that the run's folder is gone.
  EXPECT_TRUE(launcher_.Pids().empty());
  ExpectNothingLeft("cannot start");
}

TEST_F(WriterRunTest, TheChildGetsAPrivateFolderAndNothingOfTheApp) {
  // A descriptor the app opened without close-on-exec, as a library might.
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  // dup2 leaves close-on-exec off on the copy, so 77 would pass into a child unless the launch
  // closes it. The fixed number is what the script looks for.
  ASSERT_EQ(::dup2(leaky, 77), 77);
  ::close(leaky);
  // The app ignores SIGPIPE; the agent must not inherit that.
  auto old_pipe = signal(SIGPIPE, SIG_IGN);
  // SigIgn is a hexadecimal mask in which signal n has bit n - 1: SIGPIPE is 13, so its bit is 12,
  // or 0x1000, and 0 means not ignored. The script asks about $$, the shell itself, because awk
  // and readlink are processes with /proc entries of their own.
  Register({{"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
             "cat >/dev/null\n"
             "echo x > made; mkdir sub; echo y > sub/file\n"
             "ign=$(awk '/^SigIgn/{print $2}' /proc/$$/status)\n"
             "fds=$(ls /proc/$$/fd | sort -n | tr '\\n' ' ')\n"
             "printf 'cwd=%s\\npwd=%s\\npath=%s\\nlang=%s\\nsigpipe=%d\\nfd77=%s\\n' "
             "\"$(pwd)\" \"$PWD\" \"$PATH\" \"$LANG\" $(( 0x$ign & 0x1000 )) "
             "\"$( [ -e /proc/$$/fd/77 ] && echo open || echo closed)\"\n"
             "printf 'stderr=%s\\npgid=%s pid=%s\\n' \"$(readlink /proc/$$/fd/2)\" "
             "\"$(ps -o pgid= -p $$ | tr -d ' ')\" $$"}});
  auto result = Run("job", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // Put back before the first ASSERT, which would leave the test early and keep SIGPIPE ignored
  // and descriptor 77 open for the tests after it.
  signal(SIGPIPE, old_pipe);
  ::close(77);
  ASSERT_TRUE(result.ok()) << result.message();
  const std::string& text = result.value();
  auto plans = launcher_.Plans();
  ASSERT_EQ(plans.size(), 1u);
  std::string folder = plans[0].working_dir;
  EXPECT_TRUE(folder.starts_with(runs_ + "/zelvaquip-writer-")) << folder;
  EXPECT_NE(text.find("cwd=" + folder + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pwd=" + folder + "\n"), std::string::npos) << text;
  // The configured path comes first, then the home's .local/bin. The closing colon shows that more
  // entries follow, which are not checked here.
  EXPECT_NE(text.find("path=/usr/bin:/bin:" + root_ + "/.local/bin:"), std::string::npos) << text;
  EXPECT_NE(text.find("lang=C\n"), std::string::npos) << text;
  EXPECT_NE(text.find("sigpipe=0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("fd77=closed\n"), std::string::npos) << text;
  EXPECT_NE(text.find("stderr=/dev/null\n"), std::string::npos) << text;
  pid_t pid = launcher_.Pids()[0];
  // Equal numbers mean that the child leads its own group, so a signal to that group reaches its
  // children but not the app.
  EXPECT_NE(text.find("pgid=" + std::to_string(pid) + " pid=" + std::to_string(pid)),
            std::string::npos)
      << text;
  // The folder went with everything the agent made in it.
  EXPECT_FALSE(std::filesystem::exists(folder));
  ExpectNothingLeft("surroundings");
}

TEST_F(WriterRunTest, StopKillsTheWholeGroupAndFreesTheJobKey) {
  Register({{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "sleep 100 & sleep 100 & printf partial; sleep 100"}});
  auto fds_before = OpenDescriptors();
  // Run blocks until the agent has ended, so it needs a thread of its own. Waiting for a pid makes
  // sure that Stop meets a child already running.
  auto running =
      std::async(std::launch::async, [&] { return Run("job", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"); });
  while (launcher_.Pids().empty()) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(100ms);  // let it start its grandchildren
  agents_->Stop("job");
  // A key without a run is accepted and does nothing visible.
  agents_->Stop("no such job");
  EXPECT_EQ(running.get().message(), kStopped);  // the partial text is never returned
  EXPECT_EQ(OpenDescriptors(), fds_before);
  ExpectNothingLeft("stop");

  // The key is free again.
  Register({{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "printf again"}});
  EXPECT_EQ(Run("job", "ABCDEFGHIJKLMNOPQRSTUVWXYZ").value(), "again");
}

TEST_F(WriterRunTest, TheCallingPageGoingAwayStopsTheRun) {
  Register({{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "sleep 100"}});
  // The run is tied to the page only through the context passed to Run; no Stop is called in this
  // test.
  PageSession page(1, 1);
  auto running = std::async(std::launch::async, [&] {
    return Run("job", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "x", page.context());
  });
  while (launcher_.Pids().empty()) std::this_thread::sleep_for(5ms);
  page.Cancel();
  EXPECT_EQ(running.get().message(), kStopped);
  ExpectNothingLeft("page gone");
}

TEST_F(WriterRunTest, ShutdownStopsRunsAndRefusesNewOnes) {
  Register({{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "sleep 100"}});
  auto running =
      std::async(std::launch::async, [&] { return Run("job", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"); });
  while (launcher_.Pids().empty()) std::this_thread::sleep_for(5ms);
  agents_->Shutdown();
  // Shutdown waited for the run's end; the call itself returns a moment later
  // on its own thread, so give it that moment rather than none.
  EXPECT_EQ(running.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(running.get().message(), kStopped);
  // After Shutdown a valid request gets the same answer as an unusable one, and no child is
  // started for it.
  EXPECT_EQ(Run("later", "ABCDEFGHIJKLMNOPQRSTUVWXYZ").message(),
            "agent unavailable or request too large");
  ExpectNothingLeft("shutdown");
}

TEST_F(WriterRunTest, RefusedRunsStartNothing) {
  const std::string id = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  Register({{id, "cat >/dev/null; sleep 100"}, {"off", "printf x"}});
  // Register enables all agents it is given, so this one is switched off afterwards to have a
  // disabled agent to ask for.
  ASSERT_TRUE(agents_->Configure("off", "off", false).ok());
  std::vector<std::future<Result<std::string>>> six;
  for (int i = 0; i < 6; ++i) {
    // i is captured by value, because the loop moves on while the thread is still starting. The id
    // is captured by reference and outlives all six futures.
    six.push_back(
        std::async(std::launch::async, [&, i] { return Run("run" + std::to_string(i), id); }));
  }
  while (launcher_.Pids().size() < 6) std::this_thread::sleep_for(5ms);

  constexpr const char* kRefused = "agent unavailable or request too large";
  // Six runs are going, which is the limit, so even a fresh key is refused.
  EXPECT_EQ(Run("seventh", id).message(), kRefused);
  EXPECT_EQ(Run("run0", id).message(), kRefused);  // a running key
  for (int i = 0; i < 6; ++i) agents_->Stop("run" + std::to_string(i));
  for (auto& run : six) EXPECT_EQ(run.get().message(), kStopped);

  // From here on no run is active, so each refusal is due to the request itself: a prompt one byte
  // over 1,048,576, an empty prompt, an empty key, a disabled agent, an unknown agent.
  EXPECT_EQ(Run("big", id, std::string(1'048'577, 'p')).message(), kRefused);
  EXPECT_EQ(Run("empty", id, "").message(), kRefused);
  EXPECT_EQ(Run("", id).message(), kRefused);
  EXPECT_EQ(Run("off", "off").message(), kRefused);
  EXPECT_EQ(Run("unknown", "nobody").message(), kRefused);
  // Still the six from the start: none of the refused calls reached the launcher.
  EXPECT_EQ(launcher_.Pids().size(), 6u);
  ExpectNothingLeft("refused");
}

TEST_F(WriterRunTest, ClaudeProgressGrowsAndTheResultEventIsTheText) {
  // Builds a shell command that prints one delta event and sleeps 200 ms, longer than the 80 ms
  // between progress events. The text goes in unescaped, so it must hold no quotes or backslashes.
  auto delta = [](const char* text) {
    return std::string(
               "echo '{\"type\":\"stream_event\",\"event\":{\"delta\":{\"type\":"
               "\"text_delta\",\"text\":\"") +
           text + "\"}}}'; sleep 0.2\n";
  };
  Register({{"claude", "cat >/dev/null\n" + delta("One") + delta(" two") + delta(" three") +
                           "echo '{\"type\":\"result\",\"result\":\"Final text\"}'"}});
  auto result = Run("job-1", "claude");
  ASSERT_TRUE(result.ok()) << result.message();
  // The deltas feed only the progress; the returned text comes from the result event alone.
  EXPECT_EQ(result.value(), "Final text");
  // Deltas 200 ms apart make one event each, unless a busy machine delays
  // the reading enough to merge two: then the merged text is the event.
  const std::vector<std::string> texts = {"One", "One two", "One two three"};
  auto events = sink_.Events();
  ASSERT_FALSE(events.empty());
  // Moves forward only, so events may skip a text but not go back. With "One two" and then "One
  // two three" it goes from 0 to 1 to 2; an unknown text runs it to 3 and fails.
  size_t at = 0;
  for (const auto& [job, text] : events) {
    EXPECT_EQ(job, "job-1");
    while (at < texts.size() && texts[at] != text) ++at;
    EXPECT_LT(at, texts.size()) << "unexpected or out-of-order progress: " << text;
  }
  EXPECT_EQ(events.back().second, "One two three");
}

TEST_F(WriterRunTest, ProgressIsCoalescedNotDropped) {
  // Fifty pieces over half a second or more, then a pause: at most one event
  // per 80 ms, and the last one carries everything.
  run_time_ = 20s;
  // Fifty sleeps of 10 ms give at least half a second. The last 0.4 s is five times the 80 ms
  // spacing, time enough for held-back text to go out before the agent exits.
  Register({{"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
             "i=0; while [ $i -lt 50 ]; do printf 'w%d ' $i; sleep 0.01; i=$((i+1)); done; "
             "sleep 0.4"}});
  auto started = std::chrono::steady_clock::now();
  auto result = Run("job", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(result.ok()) << result.message();
  auto events = sink_.Events();
  ASSERT_FALSE(events.empty());
  // The division rounds down, and the 1 is for the first event, which has nothing to wait for. A
  // run of 950 ms allows 11 + 1 = 12 events.
  EXPECT_LE(events.size(), size_t(took / 80ms) + 1);
  // Plain progress is the whole output so far, so a later event must begin with the one before it.
  for (size_t i = 1; i < events.size(); ++i) {
    EXPECT_TRUE(events[i].second.starts_with(events[i - 1].second));
  }
  // The output ends in "w49 " with a space. Only line ends are trimmed from the final text, so the
  // two are equal to the last byte.
  EXPECT_EQ(events.back().second, result.value());
}

TEST_F(WriterRunTest, ASlowPageHoldsBackEventsButNeverTheAgent) {
  // The page takes no event: at most one is sent (none when the whole output
  // arrives in one read), the rest wait as the newest text only, and the
  // agent writes on to the end.
  sink_.Hold(true);
  Register({{"codex",
             "i=0; while [ $i -lt 400 ]; do "
             "printf '{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\","
             "\"text\":\"message %d\"}}\\n' $i; i=$((i+1)); done"}});
  auto result = Run("job", "codex");
  ASSERT_TRUE(result.ok()) << result.message();
  // A codex message replaces the one before it, so number 399 shows that the output was read to
  // its end while the page took nothing.
  EXPECT_EQ(result.value(), "message 399");
  EXPECT_LE(sink_.Events().size(), 1u);
}

}  // namespace
}  // namespace zq
