#include "mirror/inotify_feed.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zq {
namespace {

bool RemoteFileSystem(const std::string& path) {
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
      return true;
    default:
      return false;
  }
}

class InotifyFeed : public ChangeFeed {
 public:
  InotifyFeed(int fd, std::string root) : fd_(fd), root_(std::move(root)) {}
  ~InotifyFeed() override { ::close(fd_); }
  InotifyFeed(const InotifyFeed&) = delete;
  InotifyFeed& operator=(const InotifyFeed&) = delete;

  void Track(const std::string& rel) override {
    std::string path = rel.empty() ? root_ : root_ + "/" + rel;
    // Observing only: a folder swapped for a link at worst makes a folder
    // elsewhere trigger extra scans; IN_DONT_FOLLOW keeps even that away.
    int wd = ::inotify_add_watch(fd_, path.c_str(),
                                 IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) missed_ = true;  // out of watches, or gone meanwhile: walk next time
  }

  bool Changed() override {
    bool changed = missed_;
    missed_ = false;
    // Any event, the queue's overflow notice included, means "walk".
    alignas(struct inotify_event) char buffer[16384];
    while (::read(fd_, buffer, sizeof buffer) > 0) changed = true;
    return changed;
  }

 private:
  int fd_;
  std::string root_;
  bool missed_ = false;
};

}  // namespace

std::unique_ptr<ChangeFeed> OpenInotifyFeed(const std::string& path) {
  if (RemoteFileSystem(path)) return nullptr;
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<InotifyFeed>(fd, path);
}

}  // namespace zq
