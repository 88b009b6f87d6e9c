#include "shell/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

TEST_F(InstanceLockTest, SecondLaunchHandsOverItsCommandLine) {
  auto first = InstanceLock::Acquire(dir_, "Zelvaquip", {"zelvaquip"});
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_NE(first.value(), nullptr);

  // The lock is per open file description, so a child process stands in for
  // the second launch.
  pid_t child = fork();
  if (child == 0) {
    auto second = InstanceLock::Acquire(dir_, "Zelvaquip", {"zelvaquip", "a b", ""});
    _exit(second.ok() && second.value() == nullptr ? 0 : 1);
  }
  std::vector<std::string> args;
  for (int i = 0; i < 200 && args.empty(); ++i) {
    auto got = first.value()->AcceptLaunch();
    if (got.ok()) {
      args = got.value();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(args, (std::vector<std::string>{"zelvaquip", "a b", ""}));

  // Releasing the lock lets the next launch become the instance.
  first.value().reset();
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/Zelvaquip.sock"));
  pid_t next = fork();
  if (next == 0) {
    auto again = InstanceLock::Acquire(dir_, "Zelvaquip", {});
    _exit(again.ok() && again.value() != nullptr ? 0 : 1);
  }
  waitpid(next, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
  auto lock = InstanceLock::Acquire(dir_, "Zelvaquip", {});
  ASSERT_TRUE(lock.ok()) << lock.message();
  EXPECT_NE(lock.value(), nullptr);
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/Zelvaquip.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

}  // namespace
}  // namespace zq
