#pragma once

// The shell's open and message dialogs. Asked for from the workers that run
// bound methods; the dialogs themselves live on the main thread, and the
// asking worker waits for the answer. A dismissed dialog answers the
// cancellation error of app/shell.h.

#include <gtk/gtk.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/shell.h"
#include "base/result.h"
#include "shell/call_tracker.h"

namespace zq {

class GtkDialogs {
 public:
  // parent gives the window the dialogs are modal for (may be null); it is
  // called on the main thread. Once calls stops taking, a dialog asked for is
  // cancelled without being shown.
  GtkDialogs(std::function<GtkWindow*()> parent, const CallTracker& calls);

  Result<std::vector<std::string>> Open(const OpenDialogOptions& options);
  Result<int> Message(const MessageDialogOptions& options);

  // Main thread: every open dialog answers as dismissed.
  void CancelAll();

 private:
  template <class T>
  using Respond = std::function<void(Result<T>)>;

  // Runs start on the main thread and waits for the answer it gives respond.
  template <class T>
  Result<T> AskOnMain(std::function<void(Respond<T>)> start);
  // Main thread: shows the dialog, hands its first response to on_response,
  // then destroys it.
  void Show(GtkWidget* dialog, std::function<void(int response)> on_response);

  std::function<GtkWindow*()> parent_;
  const CallTracker& calls_;
  std::set<GtkWidget*> open_;  // main thread only
};

}  // namespace zq
