/*
 * Stands in for the real shell without opening a window, so a test can check what was asked of it
 * and in what order. Set-up calls and Run leave lines in the journal, while broadcasts, reloads
 * and dialogs are kept as lists of their arguments. A test fills in the answers first; Run then
 * fires the callback kept by WhenReady and returns at once.
 */
#pragma once

// A scripted shell for tests: records every operation in a journal, answers
// dialogs from queues, and runs bound methods through a real Dispatcher.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell.h"

namespace zq {

class FakeShell : public Shell {
 public:
  // A journal passed in is borrowed and must outlive the shell. Sharing one vector lets a test see
  // this shell's entries in order with those of others.
  explicit FakeShell(std::vector<std::string>* journal = nullptr)
      : journal_(journal ? journal : &own_journal_) {}

  std::string name = "Zelva Quip";
  bool lock_granted = true;
  Result<std::string> user_data = std::string("/home/u/.config/Zelvaquip");
  Status run_result;
  // Each dialog takes one answer from the front. Once the queue is empty, further dialogs count as
  // cancelled.
  std::deque<Result<std::vector<std::string>>> open_answers;
  std::deque<Result<int>> message_answers;

  std::vector<WindowOptions> windows;
  std::vector<std::pair<std::string, nlohmann::json>> broadcasts;
  std::vector<OpenDialogOptions> open_dialogs;
  std::vector<MessageDialogOptions> message_dialogs;
  std::vector<uint64_t> reloads;
  std::shared_ptr<const FileTree> page_files;
  Dispatcher dispatcher;

  const std::vector<std::string>& journal() const { return *journal_; }

  std::string AppName() const override { return name; }
  void SetAppName(std::string n) override {
    Note("SetAppName " + n);
    name = std::move(n);
  }
  bool RequestSingleInstanceLock() override {
    Note("Lock " + name);
    return lock_granted;
  }
  Result<std::string> GetPath(std::string_view n) override {
    // The entry ends with the current app name, which shows whether the lookup came before or
    // after SetAppName.
    Note("GetPath " + std::string(n) + " " + name);
    auto it = paths_.find(std::string(n));
    // A path stored by SetPath wins. Any other name gets user_data, which may hold an error to
    // make the lookup fail.
    if (it != paths_.end()) return it->second;
    return user_data;
  }
  void SetPath(std::string_view n, std::string path) override {
    Note("SetPath " + std::string(n) + " " + path);
    paths_[std::string(n)] = std::move(path);
  }
  std::string Version() const override { return "1.2.3"; }
  void Bind(BoundService service) override {
    Note("Bind " + service.name);
    dispatcher.Bind(std::move(service));
  }
  void SetPageFiles(std::shared_ptr<const FileTree> files) override {
    Note("SetPageFiles");
    page_files = std::move(files);
  }
  void WhenReady(std::function<void()> callback) override {
    Note("WhenReady");
    ready_ = std::move(callback);
  }
  Status NewWindow(const WindowOptions& options) override {
    Note("NewWindow " + options.title);
    windows.push_back(options);
    return {};
  }
  Status Run() override {
    Note("Run");
    // A failing result returns before the ready callback, so no window is made from it.
    if (!run_result) return run_result;
    if (ready_) ready_();
    return {};
  }
  void Broadcast(std::string_view event, const nlohmann::json& payload) override {
    // The lock covers concurrent calls only. The lists are public and read without it, so a test
    // should join its threads before looking.
    std::lock_guard lock(mu_);
    broadcasts.emplace_back(std::string(event), payload);
  }
  void ReloadPage(const CallContext& context) override {
    std::lock_guard lock(mu_);
    reloads.push_back(context.page());
  }
  Result<std::vector<std::string>> OpenDialog(const OpenDialogOptions& options) override {
    std::lock_guard lock(mu_);
    open_dialogs.push_back(options);
    if (open_answers.empty()) return DialogCancelledError();
    auto answer = std::move(open_answers.front());
    open_answers.pop_front();
    return answer;
  }
  Result<int> MessageDialog(const MessageDialogOptions& options) override {
    std::lock_guard lock(mu_);
    message_dialogs.push_back(options);
    if (message_answers.empty()) return DialogCancelledError();
    auto answer = std::move(message_answers.front());
    message_answers.pop_front();
    return answer;
  }

  // Takes the lock itself, and std::mutex is not recursive, so it must not be called with mu_
  // held.
  void Note(std::string entry) {
    std::lock_guard lock(mu_);
    journal_->push_back(std::move(entry));
  }

 private:
  std::mutex mu_;
  std::vector<std::string> own_journal_;
  std::vector<std::string>* journal_;
  std::map<std::string, std::string> paths_;
  std::function<void()> ready_;
};

}  // namespace zq
