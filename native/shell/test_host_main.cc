// The desktop program with one extra service, "Test", that lets end-to-end
// tests make the native side broadcast an event and observe call contexts.
// Never shipped: only the desktop tests start it.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/native_services.h"
#include "app/service_binder.h"
#include "base/log.h"
#include "shell/answering_shell.h"
#include "shell/desktop_main.h"
#include "shell/resource_tree.h"

extern "C" GResource* zq_page_get_resource(void);

namespace {

class TestService {
 public:
  explicit TestService(zq::Shell& shell) : shell_(shell) {}

  // The services' next folder or file dialog answers path without showing.
  void AnswerDialog(const std::string& path) {
    if (answering_) answering_->AnswerNextOpenDialog({path});
  }
  void SetAnswering(zq::AnsweringShell* answering) { answering_ = answering; }

  void Emit(const std::string& event, const nlohmann::json& payload) {
    shell_.Broadcast(event, payload);
  }

  // Returns once the calling page's context is cancelled (or after a minute).
  zq::Result<std::string> WaitForCancel(const zq::CallContext& context) {
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!context.cancelled() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!context.cancelled()) return zq::Error{"not cancelled"};
    ++cancelled_;
    zq::LogLine("test: call cancelled");
    return std::string("cancelled");
  }

  int64_t Cancelled() { return cancelled_; }

  // Serves a one-file page from now on, as an update bundle would.
  void Replace(const std::string& html) {
    struct OneFile : zq::FileTree {
      std::string html;
      std::optional<std::string> Read(std::string_view path) const override {
        if (path == "index.html") return html;
        return std::nullopt;
      }
    };
    auto tree = std::make_shared<OneFile>();
    tree->html = html;
    shell_.SetPageFiles(tree);
  }

  void Reload(const zq::CallContext& context) { shell_.ReloadPage(context); }

  // Opens a folder dialog; nobody answers it in tests, so it ends only when
  // the app quits.
  zq::Result<std::vector<std::string>> Pick() {
    zq::OpenDialogOptions options;
    options.title = "Pick a folder";
    options.folders = true;
    auto picked = shell_.OpenDialog(options);
    if (!picked && zq::IsCancelled(picked.error())) ++cancelled_;
    return picked;
  }

 private:
  zq::Shell& shell_;
  zq::AnsweringShell* answering_ = nullptr;
  std::atomic<int64_t> cancelled_{0};
};

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<TestService> test;
  std::unique_ptr<zq::AnsweringShell> answering;
  auto make = [&](zq::Shell& shell) -> std::unique_ptr<zq::Services> {
    answering = std::make_unique<zq::AnsweringShell>(shell);
    if (test) test->SetAnswering(answering.get());
    // Update tests serve releases from a local server signed with a key
    // made for the run.
    zq::UpdateSettings updates = zq::UpdateSettings::FromBuild();
    if (const char* origin = std::getenv("ZELVAQUIP_TEST_UPDATE_ORIGIN")) updates.origin = origin;
    if (const char* key = std::getenv("ZELVAQUIP_TEST_UPDATE_KEY")) updates.public_key = key;
    return std::make_unique<zq::NativeServices>(
        *answering, std::make_shared<zq::ResourceTree>(zq_page_get_resource(), "/zelvaquip/page"),
        std::move(updates));
  };
  return zq::RunDesktop(argc, argv, make, [&](zq::Shell& shell) {
    test = std::make_unique<TestService>(shell);
    shell.Bind(zq::ServiceBinder("Test", *test)
                   .Method("Emit", &TestService::Emit)
                   .Method("WaitForCancel", &TestService::WaitForCancel)
                   .Method("Cancelled", &TestService::Cancelled)
                   .Method("Pick", &TestService::Pick)
                   .Method("AnswerDialog", &TestService::AnswerDialog)
                   .Method("Replace", &TestService::Replace)
                   .Method("Reload", &TestService::Reload)
                   .Take());
  });
}
