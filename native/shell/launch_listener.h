#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zq {

// Reads the command lines that later launches hand over on the instance
// socket, on a thread of its own, so that nothing a client does (connect and
// stay silent, send without end) can hold up the window. Each connection is
// bounded: at most kMaxCommandLine bytes and kClientTimeoutMs from accept to
// the sender's end of stream; at most kMaxClients are read at once, and a
// newcomer beyond that drops the oldest.
//
// on_launch runs on the listener's thread, once per complete hand-over from
// a client of the same user.
class LaunchListener {
 public:
  static constexpr size_t kMaxCommandLine = 64 * 1024;
  static constexpr int kClientTimeoutMs = 2000;
  static constexpr size_t kMaxClients = 32;

  using OnLaunch = std::function<void(std::vector<std::string> args)>;

  // Starts reading from listen_fd, a listening unix socket that stays owned
  // by the caller and must outlive this object.
  LaunchListener(int listen_fd, OnLaunch on_launch);
  // Stops the thread; open client connections are dropped.
  ~LaunchListener();
  LaunchListener(const LaunchListener&) = delete;
  LaunchListener& operator=(const LaunchListener&) = delete;

  // Splits a hand-over into its NUL-terminated arguments.
  static std::vector<std::string> ParseCommandLine(const std::string& data);

 private:
  void Run();

  const int listen_fd_;
  const OnLaunch on_launch_;
  int stop_fds_[2] = {-1, -1};  // a pipe; writing to [1] ends Run()
  std::thread thread_;
};

}  // namespace zq
