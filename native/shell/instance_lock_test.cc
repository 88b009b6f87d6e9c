#include "shell/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace zq {
namespace {

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zq-lock-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
};

// Collects hand-overs delivered on the listener's thread.
class Launches {
 public:
  LaunchListener::OnLaunch Sink() {
    return [this](std::vector<std::string> args) {
      std::lock_guard lock(mu_);
      got_.push_back(std::move(args));
      cv_.notify_all();
    };
  }
  // The hand-overs seen within the wait (a liveness bound, not a goal).
  std::vector<std::vector<std::string>> WaitFor(size_t count, int seconds = 10) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return got_.size() >= count; });
    return got_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::vector<std::string>> got_;
};

int ConnectTo(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The lock is per open file description, so a child process stands in for a
// later launch. Answers true when that launch was refused.
bool LaterLaunchRefused(const std::string& lock_dir, const std::string& socket_dir,
                        const std::vector<std::string>& args) {
  pid_t child = fork();
  if (child == 0) {
    auto second = InstanceLock::Acquire(lock_dir, socket_dir, "Zelvaquip", args);
    _exit(second.ok() && second.value() == nullptr ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(InstanceLockTest, SecondLaunchHandsOverItsCommandLine) {
  // Declared before the lock so that it outlives the listener's thread.
  Launches launches;
  auto first = InstanceLock::Acquire(dir_, dir_, "Zelvaquip", {"zelvaquip"});
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_NE(first.value(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/instance.lock"));
  first.value()->Listen(launches.Sink());

  EXPECT_TRUE(LaterLaunchRefused(dir_, dir_, {"zelvaquip", "a b", ""}));
  auto got = launches.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (std::vector<std::string>{"zelvaquip", "a b", ""}));

  // Releasing the lock lets the next launch become the instance.
  first.value().reset();
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/Zelvaquip.sock"));
  EXPECT_FALSE(LaterLaunchRefused(dir_, dir_, {}));
}

// Two launches that disagree about the runtime directory (unset in one, a
// foreign fallback directory, or none at all) still share the user-data
// directory, and that is where the lock is.
TEST_F(InstanceLockTest, LockHoldsWhateverTheRuntimeDirectory) {
  std::string user_data = dir_ + "/user-data";
  std::string runtime_a = dir_ + "/run-a";
  std::string runtime_b = dir_ + "/run-b";
  for (const auto& d : {user_data, runtime_a, runtime_b}) mkdir(d.c_str(), 0700);
  struct Case {
    std::string first_socket_dir, later_socket_dir;
  } cases[] = {{runtime_a, runtime_b}, {runtime_a, ""}, {"", runtime_b}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_socket_dir + " then " + c.later_socket_dir);
    auto first = InstanceLock::Acquire(user_data, c.first_socket_dir, "Zelvaquip", {});
    ASSERT_TRUE(first.ok()) << first.message();
    ASSERT_NE(first.value(), nullptr);
    EXPECT_TRUE(LaterLaunchRefused(user_data, c.later_socket_dir, {}));
  }
}

TEST_F(InstanceLockTest, AnUnusableLockDirectoryIsAnError) {
  auto missing = InstanceLock::Acquire(dir_ + "/missing", dir_, "Zelvaquip", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("single-instance lock"), std::string::npos);
}

// Clients that connect and send nothing are read beside the real hand-over,
// not before it, and each is dropped after its own time limit.
TEST_F(InstanceLockTest, SilentClientsDoNotHoldUpAHandOver) {
  Launches launches;
  auto first = InstanceLock::Acquire(dir_, dir_, "Zelvaquip", {});
  ASSERT_TRUE(first.ok() && first.value()) << first.message();
  first.value()->Listen(launches.Sink());

  std::vector<int> silent;
  for (int i = 0; i < 20; ++i) {
    int fd = ConnectTo(dir_ + "/Zelvaquip.sock");
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  // Over the size limit: cut off without a hand-over.
  int flood = ConnectTo(dir_ + "/Zelvaquip.sock");
  ASSERT_GE(flood, 0);
  std::string big(LaunchListener::kMaxCommandLine + 4096, 'x');
  (void)send(flood, big.data(), big.size(), MSG_NOSIGNAL | MSG_DONTWAIT);

  // The silent clients stay connected for the whole wait below, longer than
  // reading them one after another would take.
  EXPECT_TRUE(LaterLaunchRefused(dir_, dir_, {"zelvaquip", "--again"}));
  auto got = launches.WaitFor(1, 10);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (std::vector<std::string>{"zelvaquip", "--again"}));
  // Hanging up without a word is no launch.
  for (int fd : silent) close(fd);
  close(flood);
  EXPECT_TRUE(LaterLaunchRefused(dir_, dir_, {"zelvaquip", "--last"}));
  got = launches.WaitFor(2, 10);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], (std::vector<std::string>{"zelvaquip", "--last"}));
}

TEST_F(InstanceLockTest, FallbackRuntimeDirectoryMustBePrivate) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string keep = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  EXPECT_EQ(InstanceLock::RuntimeDir().value(), dir_);
  unsetenv("XDG_RUNTIME_DIR");
  auto fallback = InstanceLock::RuntimeDir();
  std::string expected = "/tmp/zelvaquip-" + std::to_string(getuid());
  if (fallback.ok()) {
    EXPECT_EQ(fallback.value(), expected);
    struct stat st {};
    ASSERT_EQ(stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  } else {
    // Only when a foreign or open directory already stands there.
    EXPECT_NE(fallback.message().find("is not private"), std::string::npos);
  }
  if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

TEST_F(InstanceLockTest, StaleSocketFromACrashIsReplaced) {
  { std::ofstream(dir_ + "/Zelvaquip.sock") << "stale"; }
  auto lock = InstanceLock::Acquire(dir_, dir_, "Zelvaquip", {});
  ASSERT_TRUE(lock.ok()) << lock.message();
  EXPECT_NE(lock.value(), nullptr);
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/Zelvaquip.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

}  // namespace
}  // namespace zq
