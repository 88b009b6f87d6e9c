#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/call_context.h"
#include "app/close_guard.h"
#include "app/dispatcher.h"
#include "app/shell.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "shell/call_pool.h"
#include "shell/call_tracker.h"
#include "shell/gobject_ptr.h"
#include "shell/gtk_dialogs.h"
#include "shell/instance_lock.h"
#include "shell/page_scheme.h"
#include "shell/startup_trace.h"

namespace zq {

// The desktop shell on GTK 3 and WebKitGTK: one web view per window, the page
// served from a FileTree through the "zelvaquip" URI scheme (PageScheme),
// calls through a script message handler with reply, run on a bounded pool
// of worker threads (CallPool) and counted by CallTracker, dialogs by
// GtkDialogs, the context menu's contents by ContextMenuItems. What stays
// here: the windows, the bridge's plumbing and the quit sequence.
//
// Threads: every GTK and WebKit call happens on the main thread; workers hand
// work to it through the default main context.
class GtkShell : public Shell {
 public:
  struct Options {
    std::string app_name;
    std::string version;
    std::string app_id;
    bool release = false;
    bool automation = false;  // lets WebKitWebDriver drive the window
    std::vector<std::string> command_line;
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

  // A launch came in while the app was quitting; the caller starts the app
  // again once everything is closed, after ReleaseInstance.
  bool RelaunchRequested() const { return relaunch_requested_; }
  void ReleaseInstance() { lock_.reset(); }
  // The page may hold the close button after a failed save; see CloseGuard.
  void SetCloseGuard(CloseGuard* guard) { close_guard_ = guard; }
  // Quits from any thread.
  void QuitSoon();

  struct Window;

 private:
  CloseGuard* close_guard_ = nullptr;
  void HandleCall(Window* window, JSCValue* message, WebKitScriptMessageReply* reply);
  void StartPage(Window* window);
  // Begins quitting: hides the windows, lets the pages' last calls land,
  // then ends the event loop.
  void Quit();
  // After the event loop: stops taking calls, waits for those in flight and
  // tears the windows down.
  void FinishQuit();
  void OnLaunch();
  Window* FindWindow(uint64_t id);
  GtkWindow* MainWindow();

  static gboolean OnScriptMessage(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer window);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer window);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer window);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                               gpointer window);
  static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                     gpointer window);
  static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer window);
  static void OnTitleChanged(WebKitWebView* view, GParamSpec*, gpointer window);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                WebKitHitTestResult* hit, gpointer window);
  static gboolean OnQuitKey(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer window);
  static void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer self);
  static WebKitWebView* OnAutomationCreateWebView(WebKitAutomationSession*, gpointer self);
  static gboolean OnQuitTick(gpointer self);

  Options options_;
  mutable Mutex mu_;
  std::string name_ GUARDED_BY(mu_);
  std::map<std::string, std::string, std::less<>> paths_ GUARDED_BY(mu_);

  Dispatcher dispatcher_;
  std::string token_;  // known only to the injected runtime script
  std::unique_ptr<InstanceLock> lock_;
  std::vector<std::function<void()>> ready_;
  PageScheme page_scheme_;
  CallTracker calls_{MonotonicMicros};
  StartupTrace trace_;
  GtkDialogs dialogs_{[this] { return MainWindow(); }, calls_};
  // Declared after everything its workers use, so it joins them first.
  CallPool pool_;

  // Main thread only.
  GObjectPtr<WebKitWebContext> context_;
  std::map<uint64_t, std::unique_ptr<Window>> windows_;
  uint64_t next_window_ = 1;
  uint64_t next_page_ = 1;
  bool running_ = false;
  bool quitting_ = false;
  bool relaunch_requested_ = false;
};

}  // namespace zq
