#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "app/file_tree.h"
#include "app/shell.h"
#include "base/result.h"
#include "ota/cache.h"
#include "ota/updates.h"

namespace zq {

// What the update cache trusts and where it asks, fixed by the build.
struct UpdateSettings {
  std::string app_id;
  std::string public_key;
  std::string origin;  // the update server; manifests live under "/updates/"
  std::string embedded_digest;
  int64_t embedded_sequence = 0;
  // Plain http to a loopback server, for builds that are not releases.
  bool allow_loopback_http = false;

  static UpdateSettings FromBuild();
};

// The update cache and the "Updates" service as start-up creates them: the
// service first (without cache), then the cache opened and booted, then
// attached. The service switches pages through the shell.
class UpdateBinding {
 public:
  // `embedded` is the page inside the executable: while a booted bundle's
  // digest is still being checked it is the fallback, so start-up need not
  // wait for hashing. Without it Boot checks the digest before it returns.
  UpdateBinding(Shell& shell, UpdateSettings settings, std::shared_ptr<const FileTree> embedded);

  BoundService CreateService();
  Status Open(const std::string& path, std::string_view version);
  Result<std::shared_ptr<const FileTree>> Boot();
  void Attach(std::string_view version);

 private:
  class ShellHost : public ota::PageHost {
   public:
    explicit ShellHost(Shell& shell) : shell_(shell) {}
    void SetPageFiles(std::shared_ptr<const FileTree> files) override {
      shell_.SetPageFiles(std::move(files));
    }
    void ReloadPage(const CallContext& context) override { shell_.ReloadPage(context); }

   private:
    Shell& shell_;
  };

  UpdateSettings settings_;
  std::shared_ptr<const FileTree> embedded_;
  ShellHost host_;
  std::shared_ptr<ota::Cache> cache_;
  std::unique_ptr<ota::Updates> updates_;
};

}  // namespace zq
