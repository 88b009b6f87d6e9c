#include "gtk_shell.h"

#include <glib-unix.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <future>
#include <system_error>
#include <thread>

#include "app/json_text.h"
#include "app/log.h"
#include "page_request.h"
#include "runtime_script.h"

namespace zq {

struct GtkShell::Window {
  GtkShell* shell = nullptr;
  uint64_t id = 0;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::shared_ptr<PageSession> session;
};

namespace {

// After the windows are hidden, calls are still taken until none has been in
// flight for this long, up to the grace limit. The quiet time counts from the
// last call's end, not from hiding: a page that saves in steps is idle between
// them, and its next step must not find the door shut.
constexpr gint64 kQuitSettleMicros = 250'000;
constexpr gint64 kQuitGraceMicros = 3'000'000;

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
    return Error{ErrnoText("cannot create " + path)};
  return {};
}

bool IsExternalLink(std::string_view uri) {
  auto scheme_end = uri.find(':');
  if (scheme_end == std::string_view::npos) return false;
  std::string scheme(uri.substr(0, scheme_end));
  for (auto& c : scheme) c = char(g_ascii_tolower(c));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

void OpenExternal(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    LogLine(std::string("open link: ") + (error ? error->message : "no handler"));
    g_clear_error(&error);
  }
}

}  // namespace

GtkShell::GtkShell(Options options)
    : options_(std::move(options)), name_(options_.appName), token_(RandomToken()) {}

GtkShell::~GtkShell() {
  if (launch_watch_ != 0) g_source_remove(launch_watch_);
  if (context_ != nullptr) g_object_unref(context_);
}

std::string GtkShell::AppName() const {
  std::lock_guard lock(mu_);
  return name_;
}

void GtkShell::SetAppName(std::string name) {
  std::lock_guard lock(mu_);
  name_ = std::move(name);
}

bool GtkShell::RequestSingleInstanceLock() {
  auto dir = InstanceLock::RuntimeDir();
  // Without a usable runtime directory the app still runs, unguarded.
  if (!dir) {
    LogLine("single instance: " + dir.message());
    return true;
  }
  auto lock = InstanceLock::Acquire(dir.value(), AppName(), options_.commandLine);
  if (!lock) {
    LogLine("single instance: " + lock.message());
    return true;
  }
  if (!lock.value()) return false;
  lock_ = std::move(lock).value();
  return true;
}

Result<std::string> GtkShell::GetPath(std::string_view name) {
  std::lock_guard lock(mu_);
  if (auto it = paths_.find(name); it != paths_.end()) return it->second;
  if (name != "userData") return Error{"unknown path name " + std::string(name)};
  std::string path = std::string(g_get_user_config_dir()) + "/" + name_;
  if (auto made = MakePrivateDir(path); !made) return made.error();
  return path;
}

void GtkShell::SetPath(std::string_view name, std::string path) {
  std::lock_guard lock(mu_);
  paths_[std::string(name)] = std::move(path);
}

void GtkShell::Bind(BoundService service) {
  dispatcher_.Bind(std::move(service));
}

void GtkShell::SetPageFiles(std::shared_ptr<const FileTree> files) {
  std::lock_guard lock(mu_);
  files_ = std::move(files);
}

void GtkShell::WhenReady(std::function<void()> callback) {
  if (running_) {
    Post(std::move(callback));
  } else {
    ready_.push_back(std::move(callback));
  }
}

void GtkShell::Post(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Status GtkShell::Run() {
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open display"};
  g_set_application_name(AppName().c_str());

  auto user_data = GetPath("userData");
  if (!user_data) return user_data.error();
  // WebKit's storage (localStorage, IndexedDB, caches) stays with the notes,
  // readable by the owner only.
  std::string data_dir = user_data.value() + "/WebKit";
  std::string cache_dir = data_dir + "/Cache";
  for (const auto& dir : {data_dir, cache_dir}) {
    if (auto made = MakePrivateDir(dir); !made) return made;
    chmod(dir.c_str(), 0700);
  }
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_, std::string(kPageScheme).c_str(), OnUriScheme,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kPageScheme).c_str());
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(OnAutomationStarted), this);
  }
  if (lock_) {
    launch_watch_ = g_unix_fd_add(lock_->listenFd(), G_IO_IN, OnLaunchReady, this);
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

  // Quit: stop taking calls, cancel every context, let calls in flight
  // finish (their replies and dialogs still need the main loop), and only
  // then tear the windows down.
  dispatching_ = false;
  for (auto& [id, window] : windows_) window->session->cancel();
  for (GtkWidget* dialog : std::set<GtkWidget*>(dialogs_)) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  }
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::unique_lock lock(flight_mu_);
    if (in_flight_ == 0) break;
    flight_cv_.wait_for(lock, std::chrono::milliseconds(5));
  }
  closed_ = true;
  for (auto& [id, window] : windows_) {
    g_signal_handlers_disconnect_by_data(window->content, window.get());
    g_signal_handlers_disconnect_by_data(window->view, window.get());
    g_signal_handlers_disconnect_by_data(window->window, window.get());
    gtk_widget_destroy(window->window);
    g_object_unref(window->content);
  }
  windows_.clear();
  if (launch_watch_ != 0) {
    g_source_remove(launch_watch_);
    launch_watch_ = 0;
  }
  g_source_remove(sigterm);
  g_source_remove(sigint);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return {};
}

Status GtkShell::NewWindow(const WindowOptions& options) {
  if (context_ == nullptr) return Error{"shell is not running"};
  auto window = std::make_unique<Window>();
  Window* w = window.get();
  w->shell = this;
  w->id = next_window_++;

  w->content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(
      RuntimeScript(token_, "linux").c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kBridgeHandler,
                                                                         nullptr);
  g_signal_connect(w->content, "script-message-with-reply-received::zelvaquip",
                   G_CALLBACK(OnScriptMessage), w);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, !options_.release);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  w->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", w->content, "settings",
      settings, "is-controlled-by-automation", gboolean(options_.automation), nullptr));
  g_object_unref(settings);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(OnDecidePolicy), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(OnLoadChanged), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), w);
  // A driver ending its session closes the view: quit as if the window closed.
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                     static_cast<Window*>(window)->shell->Quit();
                   }),
                   w);

  // The title bar stays: hiding it and moving the window buttons is for
  // platforms that draw those buttons over the page.
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), options.width, options.height);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "delete-event", G_CALLBACK(OnDeleteEvent), w);

  w->session = std::make_shared<PageSession>(w->id, next_page_++);
  windows_[w->id] = std::move(window);
  gtk_widget_show_all(w->window);
  std::string url = options.url.empty() || options.url[0] != '/' ? "/" + options.url : options.url;
  webkit_web_view_load_uri(w->view, (std::string(kPageOrigin) + url).c_str());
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
  w->session->cancel();
  w->session = std::make_shared<PageSession>(w->id, next_page_++);
}

void GtkShell::Quit() {
  if (!running_ || quitting_) return;
  quitting_ = true;
  // Hiding the windows tells each page it is going away; the page answers
  // with a last save. Calls keep being taken for a moment so that save
  // lands, then the loop ends and the quit sequence proper begins.
  for (auto& [id, w] : windows_) {
    w->session->cancel();
    gtk_widget_hide(w->window);
  }
  for (GtkWidget* dialog : std::set<GtkWidget*>(dialogs_)) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  }
  quit_began_ = g_get_monotonic_time();
  g_timeout_add(20, OnQuitTick, this);
}

gboolean GtkShell::OnQuitTick(gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  gint64 now = g_get_monotonic_time();
  gint64 elapsed = now - shell->quit_began_;
  int in_flight = 0;
  gint64 quiet_since = shell->quit_began_;
  {
    std::lock_guard lock(shell->flight_mu_);
    in_flight = shell->in_flight_;
    quiet_since = std::max(quiet_since, shell->last_landed_);
  }
  if ((now - quiet_since < kQuitSettleMicros || in_flight > 0) && elapsed < kQuitGraceMicros) {
    return G_SOURCE_CONTINUE;
  }
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void GtkShell::OnUriScheme(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkShell*>(self)->ServePageRequest(request);
}

void GtkShell::ServePageRequest(WebKitURISchemeRequest* request) {
  std::shared_ptr<const FileTree> files;
  {
    std::lock_guard lock(mu_);
    files = files_;
  }
  std::optional<std::string> body;
  std::string path;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (files && uri && IsPageUri(uri)) {
    if (auto file = PageFilePath(webkit_uri_scheme_request_get_path(request))) {
      path = *file;
      body = files->Read(path);
      // Paths the page made with the History API are answered with the page
      // itself, so reloading there still starts the app.
      if (!body && path.rfind('.') == std::string::npos) {
        path = "index.html";
        body = files->Read(path);
      }
    }
  }
  if (!body) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* owned = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  std::string type(ContentTypeFor(path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean GtkShell::OnScriptMessage(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer window) {
  auto* w = static_cast<Window*>(window);
  w->shell->HandleCall(w, message, reply);
  return TRUE;
}

void GtkShell::HandleCall(Window* w, JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(message);
  auto answer_now = [&](const std::string& text) {
    JSCValue* value = jsc_value_new_string(js, EncodeReply(CallReply::Failure(text)).c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  };
  if (!dispatching_) return answer_now("application is quitting");

  // Only the app's own page may call: the top frame must be at the app's
  // origin, and the message must carry the token of the injected runtime,
  // which frames of other origins never see.
  const char* uri = webkit_web_view_get_uri(w->view);
  if (uri == nullptr || !IsPageUri(uri) || !jsc_value_is_string(message)) {
    return answer_now("bridge call refused");
  }
  char* text = jsc_value_to_string(message);
  auto envelope = ParsePageJson(text ? text : "");
  g_free(text);
  if (!envelope || !envelope->is_object() || !(*envelope)["t"].is_string() ||
      (*envelope)["t"].get_ref<const std::string&>() != token_ || !(*envelope)["n"].is_string()) {
    return answer_now("bridge call refused");
  }
  std::string name = (*envelope)["n"].get<std::string>();
  nlohmann::json args = std::move((*envelope)["a"]);
  CallContext context = w->session->context();

  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  {
    std::lock_guard lock(flight_mu_);
    ++in_flight_;
  }
  auto finish = [this, reply, js](std::string out) {
    if (!closed_) {
      JSCValue* value = jsc_value_new_string(js, out.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
    {
      std::lock_guard lock(flight_mu_);
      --in_flight_;
      last_landed_ = g_get_monotonic_time();
    }
    flight_cv_.notify_all();
  };
  try {
    std::thread([this, context, name = std::move(name), args = std::move(args), finish] {
      std::string out = EncodeReply(dispatcher_.Call(context, name, args));
      Post([finish, out = std::move(out)] { finish(out); });
    }).detach();
  } catch (const std::system_error&) {
    finish(EncodeReply(CallReply::Failure("cannot start a worker for the call")));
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

void GtkShell::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  auto* w = static_cast<Window*>(window);
  if (event == WEBKIT_LOAD_STARTED) w->shell->StartPage(w);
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

void GtkShell::QuitSoon() {
  Post([this] { Quit(); });
}

void GtkShell::OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Zelvaquip");
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(shell->options_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, guint64(major), guint64(minor), guint64(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(OnAutomationCreateWebView), self);
}

WebKitWebView* GtkShell::OnAutomationCreateWebView(WebKitAutomationSession*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->windows_.empty()) return nullptr;
  return shell->windows_.begin()->second->view;
}

gboolean GtkShell::OnLaunchReady(gint, GIOCondition, gpointer self) {
  static_cast<GtkShell*>(self)->OnLaunch();
  return G_SOURCE_CONTINUE;
}

void GtkShell::OnLaunch() {
  auto launch = lock_->AcceptLaunch();
  if (!launch) {
    if (launch.message().find("Resource temporarily") == std::string::npos) {
      LogLine("single instance: " + launch.message());
    }
    return;
  }
  // The app takes no arguments: a later launch only brings the window up. A
  // window hidden for quitting stays hidden: whatever it took now would be lost
  // when the quit completes a moment later.
  if (quitting_) return;
  if (GtkWindow* window = MainWindow()) {
    gtk_window_deiconify(window);
    gtk_window_present(window);
  }
}

void GtkShell::Broadcast(std::string_view event, const nlohmann::json& payload) {
  Post([this, name = std::string(event), text = EncodeJson(payload)] {
    if (closed_) return;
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
  Post([this, window = context.window(), page = context.page()] {
    if (closed_) return;
    Window* w = FindWindow(window);
    if (w != nullptr && w->session->page() == page) webkit_web_view_reload_bypass_cache(w->view);
  });
}

template <class T>
Result<T> GtkShell::OnMainAndWait(std::function<void(std::function<void(Result<T>)>)> start) {
  if (!dispatching_) return Error{std::string(kDialogCancelled)};
  // Waiting on the main thread for the main thread would never end.
  if (g_main_context_is_owner(g_main_context_default())) {
    return Error{"dialogs open only from bound method calls"};
  }
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  Post([this, start = std::move(start), promise] {
    auto done = std::make_shared<bool>(false);
    auto respond = [promise, done](Result<T> result) {
      if (*done) return;
      *done = true;
      promise->set_value(std::move(result));
    };
    if (!dispatching_) return respond(Error{std::string(kDialogCancelled)});
    start(respond);
  });
  return future.get();
}

namespace {

// Connects a response handler that owns its state; the dialog is destroyed
// after the handler has run.
void OnResponse(GtkWidget* dialog, std::function<void(int)> handler) {
  auto* owned = new std::function<void(int)>(std::move(handler));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        auto* fn = static_cast<std::function<void(int)>*>(data);
        // A second response (such as the quit sequence's) is ignored.
        if (!*fn) return;
        auto run = std::move(*fn);
        *fn = nullptr;
        gtk_widget_hide(GTK_WIDGET(d));
        run(response);
        g_idle_add(
            [](gpointer w) -> gboolean {
              gtk_widget_destroy(GTK_WIDGET(w));
              return G_SOURCE_REMOVE;
            },
            d);
      }),
      owned, [](gpointer data, GClosure*) { delete static_cast<std::function<void(int)>*>(data); },
      GConnectFlags(0));
}

}  // namespace

Result<std::vector<std::string>> GtkShell::OpenDialog(const OpenDialogOptions& options) {
  using Paths = Result<std::vector<std::string>>;
  return OnMainAndWait<std::vector<std::string>>([this, options](auto respond) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        options.title.c_str(), MainWindow(),
        options.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Cancel", GTK_RESPONSE_CANCEL, options.folders ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT,
        nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    gtk_file_chooser_set_show_hidden(chooser, options.showHidden);
    gtk_file_chooser_set_create_folders(chooser, options.createFolders);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!options.defaultPath.empty()) {
      gtk_file_chooser_set_current_folder(chooser, options.defaultPath.c_str());
    }
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    dialogs_.insert(dialog);
    OnResponse(dialog, [this, dialog, respond](int response) {
      dialogs_.erase(dialog);
      Paths result = Error{std::string(kDialogCancelled)};
      if (response == GTK_RESPONSE_ACCEPT) {
        std::vector<std::string> paths;
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* f = files; f != nullptr; f = f->next) {
          paths.emplace_back(static_cast<char*>(f->data));
        }
        g_slist_free_full(files, g_free);
        if (!paths.empty()) result = std::move(paths);
      }
      respond(std::move(result));
    });
    gtk_widget_show(dialog);
  });
}

Result<int> GtkShell::MessageDialog(const MessageDialogOptions& options) {
  return OnMainAndWait<int>([this, options](auto respond) {
    GtkMessageType type = GTK_MESSAGE_OTHER;
    if (options.type == "info") type = GTK_MESSAGE_INFO;
    if (options.type == "warning") type = GTK_MESSAGE_WARNING;
    if (options.type == "error") type = GTK_MESSAGE_ERROR;
    if (options.type == "question") type = GTK_MESSAGE_QUESTION;
    GtkWidget* dialog = gtk_message_dialog_new(
        MainWindow(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", options.message.c_str());
    if (!options.detail.empty()) {
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                               options.detail.c_str());
    }
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    std::vector<std::string> buttons = options.buttons;
    if (buttons.empty()) buttons.push_back("OK");
    for (size_t i = 0; i < buttons.size(); ++i) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), int(i));
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), options.defaultButton);
    dialogs_.insert(dialog);
    int cancel = options.cancelButton;
    OnResponse(dialog, [this, dialog, respond, cancel](int response) {
      dialogs_.erase(dialog);
      if (response >= 0) return respond(response);
      if (cancel >= 0) return respond(cancel);
      respond(Error{std::string(kDialogCancelled)});
    });
    gtk_widget_show(dialog);
  });
}

}  // namespace zq
