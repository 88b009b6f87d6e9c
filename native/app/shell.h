#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/call_context.h"
#include "app/dispatcher.h"
#include "app/file_tree.h"
#include "base/result.h"

namespace zq {

// Options of the main window.
struct WindowOptions {
  std::string title;
  std::string url;  // relative to the page's origin; "/" is index.html
  int width = 0;
  int height = 0;
  // "hidden" lets the page fill the window up to its top edge where the
  // platform supports it; elsewhere the ordinary title bar stays.
  std::string title_bar_style;
  int button_x = 0;  // position of the window buttons where they can be moved
  int button_y = 0;
};

// An open dialog for files or folders.
struct OpenDialogOptions {
  std::string title;
  std::string default_path;  // start folder; empty for the dialog's default
  bool folders = false;      // choose folders instead of files
  bool multiple = false;
  bool show_hidden = false;
  bool create_folders = false;
};

// A message dialog; answers the index of the chosen button.
struct MessageDialogOptions {
  std::string type;  // "info", "warning", "error" or "question"
  std::string title;
  std::string message;
  std::string detail;
  std::vector<std::string> buttons;
  int default_button = 0;
  int cancel_button = -1;  // the answer when the dialog is dismissed; -1: none
};

// The error of a dialog the user dismissed. It is its own kind: callers treat
// it as "no choice", never as a failure to report.
inline constexpr std::string_view kDialogCancelled = "dialog cancelled";
inline Error DialogCancelledError() {
  return Error{std::string(kDialogCancelled), ErrorCode::kCancelled};
}
inline bool IsCancelled(const Error& error) {
  return error.code == ErrorCode::kCancelled;
}

// The desktop window shell as the services see it. Implemented by the GTK
// shell and by a scripted fake in tests; nothing outside the shell's own
// folder includes a toolkit header.
//
// Threads: AppName through Bind, SetPageFiles, WhenReady and Run are called on
// the main thread before or by Run. Broadcast, ReloadPage and the dialogs may
// be called from any thread (the workers that run bound methods); they never
// touch the toolkit off the main thread.
class Shell {
 public:
  virtual ~Shell() = default;

  virtual std::string AppName() const = 0;
  virtual void SetAppName(std::string name) = 0;

  // Takes the single-instance lock keyed by the current application name.
  // False when another instance holds it; that instance has then been handed
  // this process's command line and raises its window.
  virtual bool RequestSingleInstanceLock() = 0;

  // "userData": the per-user configuration directory joined with the current
  // application name, created (owner only) when missing. After SetPath the
  // set value is returned as it is.
  virtual Result<std::string> GetPath(std::string_view name) = 0;
  virtual void SetPath(std::string_view name, std::string path) = 0;

  virtual std::string Version() const = 0;

  // Makes every method of the service callable from the page.
  virtual void Bind(BoundService service) = 0;

  // Answers the page's origin from this tree from now on.
  virtual void SetPageFiles(std::shared_ptr<const FileTree> files) = 0;

  // Runs the callback once on the main thread when windows can be created.
  virtual void WhenReady(std::function<void()> callback) = 0;
  virtual Status NewWindow(const WindowOptions& options) = 0;

  // Runs the event loop until the user quits. Before returning it stops
  // taking calls, cancels every call context and waits for calls in flight.
  virtual Status Run() = 0;

  // Sends a named event with a JSON payload to every open page.
  virtual void Broadcast(std::string_view event, const nlohmann::json& payload) = 0;

  // Reloads the page that made the call from the current page files,
  // bypassing its cache; nothing when that page is gone.
  virtual void ReloadPage(const CallContext& context) = 0;

  // Paths chosen, or the kDialogCancelled error.
  virtual Result<std::vector<std::string>> OpenDialog(const OpenDialogOptions& options) = 0;
  // The index of the chosen button, or the kDialogCancelled error when the
  // dialog is dismissed without a cancel button.
  virtual Result<int> MessageDialog(const MessageDialogOptions& options) = 0;
};

}  // namespace zq
