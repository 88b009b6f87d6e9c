#pragma once

// A shell that answers open dialogs from a queue the test fills, and hands
// everything else to the real shell. Only the test host uses it: end-to-end
// tests cannot click inside a native dialog.

#include <deque>

#include "app/shell.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace zq {

class AnsweringShell : public Shell {
 public:
  explicit AnsweringShell(Shell& real) : real_(real) {}

  /// The next open dialog answers these paths without showing.
  void AnswerNextOpenDialog(std::vector<std::string> paths) {
    MutexLock guard(mu_);
    answers_.push_back(std::move(paths));
  }

  Result<std::vector<std::string>> OpenDialog(const OpenDialogOptions& options) override {
    {
      MutexLock guard(mu_);
      if (!answers_.empty()) {
        auto paths = std::move(answers_.front());
        answers_.pop_front();
        return paths;
      }
    }
    return real_.OpenDialog(options);
  }

  std::string AppName() const override { return real_.AppName(); }
  void SetAppName(std::string name) override { real_.SetAppName(std::move(name)); }
  bool RequestSingleInstanceLock() override { return real_.RequestSingleInstanceLock(); }
  Result<std::string> GetPath(std::string_view name) override { return real_.GetPath(name); }
  void SetPath(std::string_view name, std::string path) override {
    real_.SetPath(name, std::move(path));
  }
  std::string Version() const override { return real_.Version(); }
  void Bind(BoundService service) override { real_.Bind(std::move(service)); }
  void SetPageFiles(std::shared_ptr<const FileTree> files) override {
    real_.SetPageFiles(std::move(files));
  }
  void WhenReady(std::function<void()> callback) override { real_.WhenReady(std::move(callback)); }
  Status NewWindow(const WindowOptions& options) override { return real_.NewWindow(options); }
  Status Run() override { return real_.Run(); }
  void Broadcast(std::string_view event, const nlohmann::json& payload) override {
    real_.Broadcast(event, payload);
  }
  void ReloadPage(const CallContext& context) override { real_.ReloadPage(context); }
  Result<int> MessageDialog(const MessageDialogOptions& options) override {
    return real_.MessageDialog(options);
  }

 private:
  Shell& real_;
  Mutex mu_;
  std::deque<std::vector<std::string>> answers_ GUARDED_BY(mu_);
};

}  // namespace zq
