#include "shell/launch_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace zq {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Client {
  int fd;
  SteadyClock::time_point deadline;
  std::string data;
};

bool FromSameUser(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid();
}

}  // namespace

LaunchListener::LaunchListener(int listen_fd, OnLaunch on_launch)
    : listen_fd_(listen_fd), on_launch_(std::move(on_launch)) {
  if (pipe2(stop_fds_, O_CLOEXEC) != 0) {
    stop_fds_[0] = stop_fds_[1] = -1;
    return;  // without a way to stop it, no thread is started
  }
  thread_ = std::thread([this] { Run(); });
}

LaunchListener::~LaunchListener() {
  if (thread_.joinable()) {
    char byte = 0;
    while (write(stop_fds_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int fd : stop_fds_) {
    if (fd >= 0) close(fd);
  }
}

std::vector<std::string> LaunchListener::ParseCommandLine(const std::string& data) {
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\0') {
      args.emplace_back(data, start, i - start);
      start = i + 1;
    }
  }
  return args;
}

void LaunchListener::Run() {
  std::vector<Client> clients;
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({stop_fds_[0], POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    for (const auto& c : clients) fds.push_back({c.fd, POLLIN, 0});

    // Wake for the earliest deadline so silent clients are dropped on time.
    int timeout_ms = -1;
    auto now = SteadyClock::now();
    for (const auto& c : clients) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count();
      int wait = left < 0 ? 0 : int(left) + 1;
      if (timeout_ms < 0 || wait < timeout_ms) timeout_ms = wait;
    }
    int ready = poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;

    now = SteadyClock::now();
    std::vector<Client> kept;
    for (size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      bool done = false;
      bool complete = false;
      if (fds[i + 2].revents != 0) {
        char buffer[4096];
        ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
          c.data.append(buffer, size_t(n));
          done = c.data.size() > kMaxCommandLine;
        } else if (n == 0) {
          done = complete = true;
        } else if (errno != EAGAIN && errno != EINTR) {
          done = true;
        }
      }
      if (!done && now >= c.deadline) done = true;
      if (!done) {
        kept.push_back(std::move(c));
        continue;
      }
      close(c.fd);
      // A launch always names at least its program; a client that hangs up
      // without a word is a probe or a crashed launch, not a hand-over.
      if (complete && !c.data.empty()) on_launch_(ParseCommandLine(c.data));
    }
    clients = std::move(kept);

    if (fds[1].revents != 0) {
      // Drain every waiting connection. At the limit the oldest client makes
      // room: it has had the longest to speak, and a newcomer is likelier to
      // be a real launch than one of a crowd that sends nothing.
      for (;;) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        if (!FromSameUser(fd)) {
          close(fd);
          continue;
        }
        if (clients.size() >= kMaxClients) {
          close(clients.front().fd);
          clients.erase(clients.begin());
        }
        clients.push_back({fd, now + std::chrono::milliseconds(kClientTimeoutMs), {}});
      }
    }
  }
  for (const auto& c : clients) close(c.fd);
}

}  // namespace zq
