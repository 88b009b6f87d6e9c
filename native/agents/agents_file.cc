/*
 * Reads and replaces the stored agent list. Loading turns each failure into an empty list, while
 * saving reports errors and goes through a temporary file: write, flush, close, then rename.
 */
#include "agents/agents_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "agents/random_text.h"
#include "agents/unique_fd.h"

namespace zq {
namespace {

Error SystemError(int err) {
  return Error{std::strerror(err), ErrorCode::kIo};
}

Status WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  // write may take only part of the text: if 4 of 10 bytes go out, the next round starts at byte 4
  // with 6 left.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno);
    }
    done += size_t(n);
  }
  return {};
}

std::string FolderOf(const std::string& file) {
  // "/u/a.json" gives "/u", "/a.json" gives "/" and "a.json" gives ".".
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

}  // namespace

std::vector<Agent> LoadAgents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  try {
    auto parsed = nlohmann::json::parse(text.str());
    if (!parsed.is_array()) return {};
    // One entry of the wrong type throws here and so discards the whole list.
    return parsed.get<std::vector<Agent>>();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

Status SaveAgents(const std::string& file, const std::vector<Agent>& list) {
  std::string text = nlohmann::json(list).dump();
  std::string folder = FolderOf(file);

  std::string temp;
  UniqueFd fd;
  // O_EXCL refuses a name that exists, and only that error earns another random name, up to 16
  // tries. The file sits in the target's folder because rename cannot cross file systems.
  for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
    temp = folder + "/.agents-" + RandomDigits(12);
    fd.Reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid() && errno != EEXIST) return SystemError(errno);
  }
  if (!fd.valid()) return SystemError(EEXIST);

  // Taking err as a parameter saves errno before the close and unlink can overwrite it.
  auto fail = [&](int err) -> Status {
    fd.Reset();
    ::unlink(temp.c_str());
    return SystemError(err);
  };
  if (auto written = WriteAll(fd.get(), text); !written) {
    ::unlink(temp.c_str());
    return written;
  }
  // The data must be on disk before the rename makes it the registry.
  if (::fsync(fd.get()) != 0) return fail(errno);
  // Release gives up ownership first, so fd cannot close the same descriptor number again later.
  if (::close(fd.Release()) != 0) return fail(errno);
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail(errno);

  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The file is in place; a folder that cannot be flushed only weakens the
  // guarantee across a power loss, so it is not reported as a failed save.
  if (dir.valid()) ::fsync(dir.get());
  return {};
}

}  // namespace zq
