#include "agents/writer_run.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "agents/final_text.h"
#include "agents/random_text.h"
#include "agents/writer_arguments.h"

namespace zq {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kFailedOrStopped = "writing CLI failed or stopped";

// The run's working folder, removed with everything in it when the run ends.
class TempFolder {
 public:
  static Result<TempFolder> Make(const std::string& root) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string path = root + "/zelvaquip-writer-" + RandomDigits(12);
      if (::mkdir(path.c_str(), 0700) == 0) return TempFolder(path);
      if (errno != EEXIST) return Error{std::strerror(errno), ErrorCode::kIo};
    }
    return Error{std::strerror(EEXIST), ErrorCode::kIo};
  }
  TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, "")) {}
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  explicit TempFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& own,
                                          const std::string& folder,
                                          const std::string& search_path) {
  std::vector<std::string> env;
  for (const auto& var : own) {
    if (var.starts_with("PWD=") || var.starts_with("PATH=")) continue;
    env.push_back(var);
  }
  env.push_back("PWD=" + folder);
  env.push_back("PATH=" + search_path);
  return env;
}

// Writes to a pipe whose reader may be gone must fail with EPIPE instead of
// killing the app, whatever the process's SIGPIPE disposition. The signal is
// blocked on this thread while the run lasts; one raised by a write is
// thread-directed and taken off again at once.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigpipeGuard() {
    Consume();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void Consume() {
    sigset_t pending;
    sigpending(&pending);
    if (!sigismember(&pending, SIGPIPE)) return;
    timespec zero{};
    while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }

 private:
  sigset_t set_;
  sigset_t old_;
};

int MillisUntil(Clock::time_point now, Clock::time_point then) {
  if (then == Clock::time_point::max()) return -1;
  if (then <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
  return int(std::min<int64_t>(ms, 60'000));
}

// The child's life after launch: feeds the prompt, reads the output, watches
// for exit, stop and deadline, all from one poll loop on the run's thread.
class WriterLoop {
 public:
  WriterLoop(ChildProcess& child, const std::string& prompt, WritingReader& reader,
             ProgressGate& progress, std::chrono::milliseconds grace)
      : child_(child), prompt_(prompt), reader_(reader), progress_(progress), grace_(grace) {}

  // Returns once the child has exited and its output is closed.
  void Run(std::stop_token stop, Clock::time_point deadline) {
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::atomic<bool> cancelled{false};
    std::stop_callback on_stop(stop, [&] {
      cancelled = true;
      uint64_t one = 1;
      if (wake.valid()) (void)!::write(wake.get(), &one, sizeof one);
    });
    SigpipeGuard sigpipe;
    if (prompt_.empty()) child_.input().Reset();

    Clock::time_point grace_end = Clock::time_point::max();
    for (;;) {
      Clock::time_point now = Clock::now();
      if (!killed_ && (cancelled || now >= deadline)) {
        stopped_ = true;
        Kill(now);
      }
      if (!exited_ && child_.exit_fd() < 0 && child_.HasExited()) exited_ = true;
      if (exited_ && grace_end == Clock::time_point::max()) grace_end = now + grace_;
      if (killed_) grace_end = std::min(grace_end, killed_at_ + grace_);
      if (child_.output().valid() && now >= grace_end) {
        // Something the child started still holds the output open.
        if (!stopped_ && !error_) error_ = Error{"writing CLI left its output open"};
        child_.output().Reset();
      }
      if (exited_ && !child_.output().valid()) return;

      // A stopped run's text never reaches the page.
      Clock::time_point next =
          killed_ ? Clock::time_point::max() : progress_.Flush(now, reader_.ProgressText());
      if (!killed_) next = std::min(next, deadline);
      next = std::min(next, grace_end);
      int timeout = MillisUntil(now, next);
      // Without a pidfd the exit is noticed by looking.
      if (!exited_ && child_.exit_fd() < 0 && (timeout < 0 || timeout > 20)) timeout = 20;

      pollfd fds[4];
      nfds_t count = 0;
      int out_at = -1, in_at = -1, exit_at = -1;
      if (child_.output().valid()) {
        out_at = int(count);
        fds[count++] = {child_.output().get(), POLLIN, 0};
      }
      if (child_.input().valid()) {
        in_at = int(count);
        fds[count++] = {child_.input().get(), POLLOUT, 0};
      }
      if (!exited_ && child_.exit_fd() >= 0) {
        exit_at = int(count);
        fds[count++] = {child_.exit_fd(), POLLIN, 0};
      }
      if (wake.valid()) fds[count++] = {wake.get(), POLLIN, 0};

      int ready = ::poll(fds, count, timeout);
      if (ready < 0 && errno != EINTR) {
        // Cannot happen with valid descriptors; never spin on it.
        if (!error_) error_ = Error{std::strerror(errno), ErrorCode::kIo};
        stopped_ = true;
        Kill(Clock::now());
        continue;
      }
      if (ready <= 0) continue;
      if (in_at >= 0 && fds[in_at].revents != 0) WriteInput(sigpipe);
      if (out_at >= 0 && fds[out_at].revents != 0) ReadOutput();
      if (exit_at >= 0 && fds[exit_at].revents != 0) exited_ = true;
    }
  }

  bool stopped() const { return stopped_; }
  bool output_ended() const { return output_ended_; }
  const std::optional<Error>& error() const { return error_; }

 private:
  void Kill(Clock::time_point now) {
    if (killed_) return;
    killed_ = true;
    killed_at_ = now;
    child_.KillGroup();
    child_.input().Reset();
  }

  void WriteInput(SigpipeGuard& sigpipe) {
    while (written_ < prompt_.size()) {
      size_t chunk = std::min<size_t>(prompt_.size() - written_, 65536);
      ssize_t n = ::write(child_.input().get(), prompt_.data() + written_, chunk);
      if (n > 0) {
        written_ += size_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      // EPIPE: the agent does not read its input, which is its own business.
      sigpipe.Consume();
      break;
    }
    child_.input().Reset();
  }

  void ReadOutput() {
    // A bounded number of reads per wake-up keeps the loop responsive to
    // stop, exit and progress under a flood.
    for (int i = 0; i < 16 && child_.output().valid(); ++i) {
      ssize_t n = ::read(child_.output().get(), buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n < 0) {
        Fail(Error{std::strerror(errno), ErrorCode::kIo});
        return;
      }
      if (n == 0) {
        output_ended_ = true;
        child_.output().Reset();
        return;
      }
      if (auto fed = reader_.Feed(std::string_view(buffer_, size_t(n))); !fed) {
        Fail(fed.error());
        return;
      }
      if (reader_.TakeProgress()) progress_.MarkChanged();
    }
  }

  // The output cannot be used: stop reading and end the whole group.
  void Fail(Error error) {
    if (!error_) error_ = std::move(error);
    child_.output().Reset();
    Kill(Clock::now());
  }

  ChildProcess& child_;
  const std::string& prompt_;
  WritingReader& reader_;
  ProgressGate& progress_;
  std::chrono::milliseconds grace_;
  size_t written_ = 0;
  bool exited_ = false;
  bool killed_ = false;
  bool stopped_ = false;
  bool output_ended_ = false;
  Clock::time_point killed_at_;
  std::optional<Error> error_;
  char buffer_[65536];
};

}  // namespace

Result<std::string> RunWriter(ProcessLauncher& launcher, const Agent& agent,
                              const std::string& prompt, std::stop_token stop,
                              Clock::time_point deadline, ProgressGate& progress,
                              const WriterSettings& settings) {
  auto folder = TempFolder::Make(settings.temp_root);
  if (!folder) return folder.error();

  LaunchPlan plan;
  plan.executable = agent.path;
  plan.args = WriterArguments(agent);
  plan.env = ChildEnvironment(settings.environment, folder.value().path(), settings.search_path);
  plan.working_dir = folder.value().path();
  auto launched = launcher.Launch(plan);
  if (!launched) return Error{"cannot start writing CLI"};
  std::unique_ptr<ChildProcess> child = std::move(launched).value();

  WritingReader reader(WritingReader::DialectFor(agent.id), settings.writing);
  WriterLoop loop(*child, prompt, reader, progress, settings.grace);
  loop.Run(stop, deadline);
  int status = child->Reap();

  if (loop.error()) return *loop.error();
  Result<std::string> text = reader.Finish();
  if (!text) return text.error();
  bool clean_exit = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!clean_exit || loop.stopped() || stop.stop_requested() || !loop.output_ended()) {
    // A stop comes from the caller (the page went away, Stop or Shutdown).
    return Error{kFailedOrStopped,
                 stop.stop_requested() ? ErrorCode::kCancelled : ErrorCode::kFailed};
  }
  return FinalText(std::move(text).value());
}

}  // namespace zq
