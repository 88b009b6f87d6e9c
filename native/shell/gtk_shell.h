#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/call_context.h"
#include "app/close_guard.h"
#include "app/dispatcher.h"
#include "app/shell.h"
#include "instance_lock.h"

namespace zq {

// The desktop shell on GTK 3 and WebKitGTK: one web view per window, the page
// served from a FileTree through the "zelvaquip" URI scheme, calls through a
// script message handler with reply, each run on a worker thread of its own.
//
// Threads: every GTK and WebKit call happens on the main thread; workers hand
// work to it through the default main context.
class GtkShell : public Shell {
 public:
  struct Options {
    std::string appName;
    std::string version;
    std::string appId;
    bool release = false;
    bool automation = false;  // lets WebKitWebDriver drive the window
    std::vector<std::string> commandLine;
  };

  explicit GtkShell(Options options);
  ~GtkShell() override;

  std::string AppName() const override;
  void SetAppName(std::string name) override;
  bool RequestSingleInstanceLock() override;
  Result<std::string> GetPath(std::string_view name) override;
  void SetPath(std::string_view name, std::string path) override;
  std::string Version() const override { return options_.version; }
  void Bind(BoundService service) override;
  void SetPageFiles(std::shared_ptr<const FileTree> files) override;
  void WhenReady(std::function<void()> callback) override;
  Status NewWindow(const WindowOptions& options) override;
  Status Run() override;
  void Broadcast(std::string_view event, const nlohmann::json& payload) override;
  void ReloadPage(const CallContext& context) override;
  Result<std::vector<std::string>> OpenDialog(const OpenDialogOptions& options) override;
  Result<int> MessageDialog(const MessageDialogOptions& options) override;

  // The page may hold the close button after a failed save; see CloseGuard.
  void SetCloseGuard(CloseGuard* guard) { close_guard_ = guard; }
  // Quits from any thread.
  void QuitSoon();

  struct Window;

 private:
  CloseGuard* close_guard_ = nullptr;
  // Runs fn on the main thread, soon; safe from any thread.
  static void Post(std::function<void()> fn);
  template <class T>
  Result<T> OnMainAndWait(std::function<void(std::function<void(Result<T>)>)> start);

  void ServePageRequest(WebKitURISchemeRequest* request);
  void HandleCall(Window* window, JSCValue* message, WebKitScriptMessageReply* reply);
  void StartPage(Window* window);
  void CloseWindow(Window* window);
  // Begins quitting: hides the windows, lets the pages' last calls land,
  // then ends the event loop.
  void Quit();
  void OnLaunch();
  Window* FindWindow(uint64_t id);
  GtkWindow* MainWindow();

  static void OnUriScheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean OnScriptMessage(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer window);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer window);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer window);
  static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                     gpointer window);
  static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer window);
  static void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer self);
  static WebKitWebView* OnAutomationCreateWebView(WebKitAutomationSession*, gpointer self);
  static gboolean OnLaunchReady(gint fd, GIOCondition, gpointer self);
  static gboolean OnQuitTick(gpointer self);

  Options options_;
  mutable std::mutex mu_;  // guards name_, paths_ and files_
  std::string name_;
  std::map<std::string, std::string, std::less<>> paths_;
  std::shared_ptr<const FileTree> files_;

  Dispatcher dispatcher_;
  std::string token_;  // known only to the injected runtime script
  std::unique_ptr<InstanceLock> lock_;
  guint launch_watch_ = 0;
  std::vector<std::function<void()>> ready_;

  // Main thread only.
  WebKitWebContext* context_ = nullptr;
  std::map<uint64_t, std::unique_ptr<Window>> windows_;
  uint64_t next_window_ = 1;
  uint64_t next_page_ = 1;
  std::set<GtkWidget*> dialogs_;
  bool running_ = false;
  bool quitting_ = false;
  gint64 quit_began_ = 0;

  // Calls in flight, counted so that quitting waits for them.
  std::atomic<bool> dispatching_{true};
  std::atomic<bool> closed_{false};
  std::mutex flight_mu_;
  std::condition_variable flight_cv_;
  int in_flight_ = 0;
  gint64 last_landed_ = 0;  // when the last call finished (monotonic)
};

}  // namespace zq
