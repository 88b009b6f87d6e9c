#include "shell/gtk_shell.h"

#include <glib-unix.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "app/json_text.h"
#include "app/storage_names.h"
#include "base/log.h"
#include "shell/bridge_message.h"
#include "shell/context_menu.h"
#include "shell/main_thread.h"
#include "shell/page_request.h"
#include "shell/runtime_script.h"
#include "shell/startup_dialog.h"
#include "shell/web_settings.h"

namespace zq {

struct GtkShell::Window {
  GtkShell* shell = nullptr;
  uint64_t id = 0;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitUserContentManager> content;
  std::shared_ptr<PageSession> session;
};

namespace {

std::string RandomToken() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += size_t(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

std::string ErrnoText(const std::string& what) {
  return what + ": " + g_strerror(errno);
}

Status MakePrivateDir(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0)
    return Error{ErrnoText("cannot create " + path), ErrorCode::kIo};
  return {};
}

void OpenExternal(const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    LogLine(std::string("open link: ") + (error ? error->message : "no handler"));
  }
}

// window.open asks for a new view rather than for a navigation policy. None
// is made: an address the user asked to open goes to the system's handler,
// as a followed link does in OnDecidePolicy.
GtkWidget* OnCreateView(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (raw != nullptr && IsExternalLink(raw) && webkit_navigation_action_is_user_gesture(action)) {
    OpenExternal(raw);
  }
  return nullptr;
}

// A call's way back to the page: the reply handle and the script context it
// answers in, both kept alive until the worker's result is back on the main
// thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}

  // Main thread, once. Nothing is sent when the page is gone (deliver false);
  // the references are dropped here either way, never on a worker.
  void Answer(const std::string& reply_json, bool deliver) {
    if (deliver) {
      g_autoptr(JSCValue) value = jsc_value_new_string(js_.get(), reply_json.c_str());
      webkit_script_message_reply_return_value(reply_.get(), value);
    }
    reply_.reset();
    js_.reset();
  }

 private:
  struct ReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const {
      webkit_script_message_reply_unref(reply);
    }
  };
  std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply_;
  GObjectPtr<JSCContext> js_;
};

}  // namespace

GtkShell::GtkShell(Options options)
    : options_(std::move(options)), name_(options_.app_name), token_(RandomToken()) {
  trace_.Mark("process");
}

GtkShell::~GtkShell() {
  // Stops the hand-over thread before anything it posts to can go away.
  lock_.reset();
}

std::string GtkShell::AppName() const {
  MutexLock lock(mu_);
  return name_;
}

void GtkShell::SetAppName(std::string name) {
  MutexLock lock(mu_);
  name_ = std::move(name);
}

bool GtkShell::RequestSingleInstanceLock() {
  // The lock lives in the private user-data directory, so nothing another
  // user creates can defeat it; whatever stops it from being taken keeps this
  // launch from running beside an instance it cannot see.
  auto user_data = GetPath(kUserDataPath);
  if (!user_data) {
    LogLine("single instance: " + user_data.message());
    return false;
  }
  // Without a private runtime directory a later launch cannot raise the
  // window, but it is still refused.
  auto runtime = InstanceLock::RuntimeDir();
  if (!runtime) LogLine("single instance: " + runtime.message());
  auto lock = InstanceLock::Acquire(user_data.value(), runtime ? runtime.value() : "", AppName(),
                                    options_.command_line);
  if (!lock) {
    LogLine("single instance: " + lock.message());
    return false;
  }
  if (!lock.value()) return false;
  lock_ = std::move(lock).value();
  return true;
}

Result<std::string> GtkShell::GetPath(std::string_view name) {
  MutexLock lock(mu_);
  if (auto it = paths_.find(name); it != paths_.end()) return it->second;
  if (name != kUserDataPath) {
    return Error{"unknown path name " + std::string(name), ErrorCode::kInvalidArgument};
  }
  std::string path = std::string(g_get_user_config_dir()) + "/" + name_;
  if (auto made = MakePrivateDir(path); !made) return made.error();
  return path;
}

void GtkShell::SetPath(std::string_view name, std::string path) {
  MutexLock lock(mu_);
  paths_[std::string(name)] = std::move(path);
}

void GtkShell::Bind(BoundService service) {
  dispatcher_.Bind(std::move(service));
}

void GtkShell::SetPageFiles(std::shared_ptr<const FileTree> files) {
  page_scheme_.SetFiles(std::move(files));
}

void GtkShell::WhenReady(std::function<void()> callback) {
  if (running_) {
    PostToMain(std::move(callback));
  } else {
    ready_.push_back(std::move(callback));
  }
}

Status GtkShell::Run() {
  trace_.Mark("services");
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open display"};
  trace_.Mark("toolkit");
  g_set_application_name(AppName().c_str());

  auto user_data = GetPath(kUserDataPath);
  if (!user_data) return user_data.error();
  // WebKit's storage (localStorage, IndexedDB, caches) stays with the notes,
  // readable by the owner only.
  std::string data_dir = user_data.value() + "/" + std::string(kWebDataFolder);
  std::string cache_dir = user_data.value() + "/" + std::string(kWebCacheFolder);
  for (const auto& dir : {data_dir, cache_dir}) {
    if (auto made = MakePrivateDir(dir); !made) return made;
    chmod(dir.c_str(), 0700);
  }
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_.reset(webkit_web_context_new_with_website_data_manager(data));
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  page_scheme_.Register(context_.get());
  trace_.Mark("engine");
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(OnAutomationStarted), this);
  }
  if (lock_) {
    lock_->Listen([this](std::vector<std::string>) { PostToMain([this] { OnLaunch(); }); });
  }

  // A termination signal quits like closing the window, so the services
  // still close in order.
  auto on_signal = [](gpointer self) -> gboolean {
    static_cast<GtkShell*>(self)->Quit();
    return G_SOURCE_CONTINUE;
  };
  guint sigterm = g_unix_signal_add(SIGTERM, on_signal, this);
  guint sigint = g_unix_signal_add(SIGINT, on_signal, this);

  running_ = true;
  auto ready = std::move(ready_);
  for (auto& callback : ready) callback();
  if (!windows_.empty()) gtk_main();
  running_ = false;

  FinishQuit();
  g_source_remove(sigterm);
  g_source_remove(sigint);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return {};
}

void GtkShell::FinishQuit() {
  // Stop taking calls, cancel every context, answer the calls not started yet
  // as cancelled, give those running a bounded wait (their replies and
  // dialogs still need the main loop), and only then tear the windows down.
  // A worker always posts its call's end, which wakes the loop; the tick
  // wakes it for the bound.
  calls_.StopTaking();
  for (auto& [id, window] : windows_) window->session->Cancel();
  dialogs_.CancelAll();
  pool_.Stop();
  calls_.BeginFinish();
  guint tick = g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!calls_.FinishSettled()) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  if (!calls_.Idle()) {
    // Closing the services under calls still inside them is unsafe; what the
    // database committed is in its journal, which the next start replays.
    LogLine("quit: " + std::to_string(calls_.InFlight()) +
            " calls still running; leaving without closing");
    std::fflush(nullptr);
    _exit(0);
  }
  calls_.Close();
  for (auto& [id, window] : windows_) {
    g_signal_handlers_disconnect_by_data(window->content.get(), window.get());
    g_signal_handlers_disconnect_by_data(window->view, window.get());
    g_signal_handlers_disconnect_by_data(window->window, window.get());
    gtk_widget_destroy(window->window);
  }
  windows_.clear();
}

Status GtkShell::NewWindow(const WindowOptions& options) {
  if (context_ == nullptr) return Error{"shell is not running"};
  auto window = std::make_unique<Window>();
  Window* w = window.get();
  w->shell = this;
  w->id = next_window_++;

  w->content.reset(webkit_user_content_manager_new());
  g_autoptr(WebKitUserScript) script = webkit_user_script_new(
      RuntimeScript(token_, "linux").c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content.get(), script);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content.get(),
                                                                         kBridgeHandler, nullptr);
  g_signal_connect(w->content.get(), "script-message-with-reply-received::zelvaquip",
                   G_CALLBACK(OnScriptMessage), w);
  trace_.Watch(w->content.get());

  GObjectPtr<WebKitSettings> settings = MakeWebSettings(!options_.release);
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                         "user-content-manager", w->content.get(), "settings",
                                         settings.get(), "is-controlled-by-automation",
                                         gboolean(options_.automation), nullptr));
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(OnDecidePolicy), w);
  g_signal_connect(w->view, "create", G_CALLBACK(OnCreateView), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(OnLoadChanged), w);
  g_signal_connect(w->view, "load-failed", G_CALLBACK(OnLoadFailed), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), w);
  g_signal_connect(w->view, "notify::title", G_CALLBACK(OnTitleChanged), w);
  g_signal_connect(w->view, "context-menu", G_CALLBACK(OnContextMenu), w);
  // A driver ending its session closes the view: quit as if the window closed.
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                     static_cast<Window*>(window)->shell->Quit();
                   }),
                   w);

  // The title bar stays: hiding it and moving the window buttons is for
  // platforms that draw those buttons over the page.
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), options.title.c_str());
  // The installed icon theme holds the app's icon under its id, as the
  // launcher entry names it.
  if (!options_.app_id.empty())
    gtk_window_set_icon_name(GTK_WINDOW(w->window), options_.app_id.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), options.width, options.height);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "delete-event", G_CALLBACK(OnDeleteEvent), w);
  // Ctrl+Q quits the way closing the window does. The window's accelerators
  // see the key before the page does.
  GtkAccelGroup* keys = gtk_accel_group_new();
  gtk_accel_group_connect(keys, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0),
                          g_cclosure_new(G_CALLBACK(OnQuitKey), w, nullptr));
  gtk_window_add_accel_group(GTK_WINDOW(w->window), keys);
  g_object_unref(keys);

  w->session = std::make_shared<PageSession>(w->id, next_page_++);
  windows_[w->id] = std::move(window);
  gtk_widget_show_all(w->window);
  std::string url = options.url.empty() || options.url[0] != '/' ? "/" + options.url : options.url;
  webkit_web_view_load_uri(w->view, (std::string(kPageOrigin) + url).c_str());
  trace_.Mark("window");
  return {};
}

GtkShell::Window* GtkShell::FindWindow(uint64_t id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

GtkWindow* GtkShell::MainWindow() {
  return windows_.empty() ? nullptr : GTK_WINDOW(windows_.begin()->second->window);
}

void GtkShell::StartPage(Window* w) {
  w->session->Cancel();
  w->session = std::make_shared<PageSession>(w->id, next_page_++);
}

void GtkShell::Quit() {
  if (!running_ || quitting_) return;
  quitting_ = true;
  // Hiding the windows tells each page it is going away; the page answers
  // with a last save. Calls keep being taken for a moment so that save
  // lands, then the loop ends and the quit sequence proper begins.
  for (auto& [id, w] : windows_) {
    w->session->Cancel();
    gtk_widget_hide(w->window);
  }
  dialogs_.CancelAll();
  // The quiet period starts counting only once each page has answered that
  // it has seen itself hidden: a page busy at this moment (still opening a
  // note) would otherwise start its last save after the door has shut.
  calls_.BeginQuit(int(windows_.size()));
  for (auto& [id, w] : windows_) {
    webkit_web_view_call_async_javascript_function(
        w->view, kSeenHiddenBody, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer self) {
          // Answered, failed or gone with its page: either way nothing more
          // is coming from it.
          g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(view), result, nullptr);
          static_cast<GtkShell*>(self)->calls_.PageAnswered();
        },
        this);
  }
  g_timeout_add(20, OnQuitTick, this);
}

gboolean GtkShell::OnQuitTick(gpointer self) {
  if (!static_cast<GtkShell*>(self)->calls_.QuitSettled()) return G_SOURCE_CONTINUE;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

gboolean GtkShell::OnScriptMessage(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer window) {
  auto* w = static_cast<Window*>(window);
  w->shell->HandleCall(w, message, reply);
  return TRUE;
}

void GtkShell::HandleCall(Window* w, JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(message);
  auto answer_now = [&](const std::string& text, ErrorCode code) {
    g_autoptr(JSCValue) value =
        jsc_value_new_string(js, EncodeReply(CallReply::Failure(text, code)).c_str());
    webkit_script_message_reply_return_value(reply, value);
  };
  // Its page is going away with the app: the call is as good as cancelled.
  if (!calls_.taking()) return answer_now("application is quitting", ErrorCode::kCancelled);

  // Only the app's own page may call: the top frame must be at the app's
  // origin, and the message must carry the token of the injected runtime,
  // which frames of other origins never see.
  const char* uri = webkit_web_view_get_uri(w->view);
  if (uri == nullptr || !IsPageUri(uri) || !jsc_value_is_string(message)) {
    return answer_now("bridge call refused", ErrorCode::kFailed);
  }
  g_autofree char* text = jsc_value_to_string(message);
  auto call = ParseBridgeMessage(text ? text : "", token_);
  if (!call) return answer_now("bridge call refused", ErrorCode::kFailed);
  CallContext context = w->session->context();

  auto pending = std::make_shared<PendingReply>(reply, js);
  calls_.Begin();
  auto finish = [this, pending](const std::string& out) {
    pending->Answer(out, !calls_.closed());
    calls_.End();
  };
  CallPool::Task task;
  task.run = [this, context, call = std::move(*call), finish] {
    std::string out = EncodeReply(dispatcher_.Call(context, call.name, call.args));
    PostToMain([finish, out = std::move(out)] { finish(out); });
  };
  // Only when the app quits before a worker got to the call.
  task.cancel = [finish] {
    finish(EncodeReply(CallReply::Failure("application is quitting", ErrorCode::kCancelled)));
  };
  if (!pool_.Submit(std::move(task))) {
    finish(EncodeReply(CallReply::Failure("cannot start a worker for the call", ErrorCode::kBusy)));
  }
}

gboolean GtkShell::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer window) {
  auto* w = static_cast<Window*>(window);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (IsPageUri(uri)) return FALSE;
    // A driver opens its session on a blank page before it navigates.
    if (w->shell->options_.automation && uri == "about:blank") return FALSE;
  }
  // Links leave for the system's handler only when the user followed them;
  // everything else that would leave the app's origin, and every new
  // window, is refused.
  if (IsExternalLink(uri) && webkit_navigation_action_is_user_gesture(action)) OpenExternal(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkShell::OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                                gpointer) {
  // A page address the files cannot answer (typed by a script, or a path
  // made to escape the tree) would leave the window blank until restart:
  // the app is shown again instead. A navigation the page cancelled itself is
  // not a failure, and a root that cannot load would only loop.
  const std::string root = std::string(kPageOrigin) + "/";
  if (uri == nullptr || !IsPageUri(uri) || root == uri ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return FALSE;
  }
  LogLine(std::string("web view: no page at ") + uri + "; showing the app");
  webkit_web_view_load_uri(view, root.c_str());
  return TRUE;
}

void GtkShell::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  auto* w = static_cast<Window*>(window);
  if (event == WEBKIT_LOAD_STARTED) w->shell->StartPage(w);
  if (event == WEBKIT_LOAD_COMMITTED) w->shell->trace_.Mark("page-committed");
  if (event == WEBKIT_LOAD_FINISHED) w->shell->trace_.Mark("page-loaded");
}

void GtkShell::OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                      gpointer window) {
  auto* w = static_cast<Window*>(window);
  w->shell->StartPage(w);
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    LogLine("web view: page process ended; reloading");
    webkit_web_view_reload(view);
  }
}

gboolean GtkShell::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer window) {
  GtkShell* shell = static_cast<Window*>(window)->shell;
  // Unsaved text after a failed save: the page asks before anything is lost.
  if (shell->close_guard_ && shell->close_guard_->InterceptClose()) return TRUE;
  // The window is torn down only after calls in flight have finished.
  shell->Quit();
  return TRUE;
}

void GtkShell::OnTitleChanged(WebKitWebView* view, GParamSpec*, gpointer window) {
  auto* w = static_cast<Window*>(window);
  const char* title = webkit_web_view_get_title(view);
  std::string shown = title != nullptr && *title != '\0' ? title : w->shell->AppName();
  gtk_window_set_title(GTK_WINDOW(w->window), shown.c_str());
}

gboolean GtkShell::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                 WebKitHitTestResult* hit, gpointer window) {
  auto* w = static_cast<Window*>(window);
  MenuTarget target;
  target.editable = webkit_hit_test_result_context_is_editable(hit);
  target.selection = webkit_hit_test_result_context_is_selection(hit);
  target.link = webkit_hit_test_result_context_is_link(hit);
  std::string link = target.link ? webkit_hit_test_result_get_link_uri(hit) : "";
  auto items = ContextMenuItems(target, !w->shell->options_.release);
  if (items.empty()) return TRUE;
  webkit_context_menu_remove_all(menu);
  for (MenuItem item : items) {
    WebKitContextMenuItem* entry = nullptr;
    switch (item) {
      case MenuItem::kCut:
        entry = webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_CUT);
        break;
      case MenuItem::kCopy:
        entry = webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_COPY);
        break;
      case MenuItem::kPaste:
        entry = webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_PASTE);
        break;
      case MenuItem::kSelectAll:
        entry =
            webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL);
        break;
      case MenuItem::kCopyLinkAddress:
        entry = webkit_context_menu_item_new_from_stock_action_with_label(
            WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "Copy Link Address");
        break;
      case MenuItem::kOpenLink: {
        // Opened the way a click on the link is: outside links by the
        // system's handler, never inside the window.
        g_autoptr(GSimpleAction) open = g_simple_action_new("open-link", nullptr);
        g_signal_connect_data(
            open, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer uri) {
              std::string target_uri = static_cast<const char*>(uri);
              if (IsExternalLink(target_uri)) OpenExternal(target_uri);
            }),
            g_strdup(link.c_str()), [](gpointer data, GClosure*) { g_free(data); },
            GConnectFlags(0));
        entry = webkit_context_menu_item_new_from_gaction(G_ACTION(open), "Open Link", nullptr);
        break;
      }
      case MenuItem::kSeparator:
        entry = webkit_context_menu_item_new_separator();
        break;
      case MenuItem::kInspect:
        entry = webkit_context_menu_item_new_from_stock_action(
            WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT);
        break;
    }
    webkit_context_menu_append(menu, entry);
  }
  return FALSE;
}

gboolean GtkShell::OnQuitKey(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer window) {
  static_cast<Window*>(window)->shell->Quit();
  return TRUE;
}

void GtkShell::QuitSoon() {
  PostToMain([this] { Quit(); });
}

void GtkShell::OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Zelvaquip");
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(shell->options_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, guint64(major), guint64(minor), guint64(micro));
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(OnAutomationCreateWebView), self);
}

WebKitWebView* GtkShell::OnAutomationCreateWebView(WebKitAutomationSession*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->windows_.empty()) return nullptr;
  return shell->windows_.begin()->second->view;
}

void GtkShell::OnLaunch() {
  // The app takes no arguments: a later launch only brings the window up. A
  // window hidden for quitting stays hidden: whatever it took now would be lost
  // when the quit completes a moment later. The app starts again instead,
  // once the quit is done.
  if (quitting_) {
    if (!relaunch_requested_)
      LogLine("single instance: launched while quitting; starting again after");
    relaunch_requested_ = true;
    return;
  }
  if (GtkWindow* window = MainWindow()) {
    gtk_window_deiconify(window);
    gtk_window_present(window);
  }
}

void GtkShell::Broadcast(std::string_view event, const nlohmann::json& payload) {
  PostToMain([this, name = std::string(event), text = EncodeJson(payload)] {
    if (calls_.closed()) return;
    for (auto& [id, w] : windows_) {
      const char* uri = webkit_web_view_get_uri(w->view);
      if (uri == nullptr || !IsPageUri(uri)) continue;
      GVariantDict args;
      g_variant_dict_init(&args, nullptr);
      g_variant_dict_insert(&args, "t", "s", token_.c_str());
      g_variant_dict_insert(&args, "n", "s", name.c_str());
      g_variant_dict_insert(&args, "p", "s", text.c_str());
      webkit_web_view_call_async_javascript_function(w->view, kDeliverEventBody, -1,
                                                     g_variant_dict_end(&args), nullptr, nullptr,
                                                     nullptr, nullptr, nullptr);
    }
  });
}

void GtkShell::ReloadPage(const CallContext& context) {
  PostToMain([this, window = context.window(), page = context.page()] {
    if (calls_.closed()) return;
    Window* w = FindWindow(window);
    if (w != nullptr && w->session->page() == page) webkit_web_view_reload_bypass_cache(w->view);
  });
}

Result<std::vector<std::string>> GtkShell::OpenDialog(const OpenDialogOptions& options) {
  return dialogs_.Open(options);
}

Result<int> GtkShell::MessageDialog(const MessageDialogOptions& options) {
  // Before the loop runs only start-up itself, on the main thread, can ask.
  if (!running_) return RunStartupMessageDialog(options);
  return dialogs_.Message(options);
}

}  // namespace zq
