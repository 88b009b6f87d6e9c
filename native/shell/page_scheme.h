#pragma once

// The app's page origin: the "zelvaquip" URI scheme of a web context,
// answered from a FileTree that can be replaced at any time from any thread.
// A request is answered from the tree current when it arrives.

#include <webkit2/webkit2.h>

#include <memory>

#include "app/file_tree.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace zq {

class PageScheme {
 public:
  void SetFiles(std::shared_ptr<const FileTree> files) EXCLUDES(mu_);

  // Registers the scheme on the context as secure and CORS-enabled. Main
  // thread; this object must outlive the context.
  void Register(WebKitWebContext* context);

 private:
  static void OnRequest(WebKitURISchemeRequest* request, gpointer self);
  void Serve(WebKitURISchemeRequest* request) EXCLUDES(mu_);

  mutable Mutex mu_;
  std::shared_ptr<const FileTree> files_ GUARDED_BY(mu_);
};

}  // namespace zq
