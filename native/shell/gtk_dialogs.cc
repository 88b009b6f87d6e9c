/*
 * Lets a worker thread put a question to the user through a GTK dialog and block until it is
 * answered. Open and Message each pass AskOnMain a closure that builds the dialog, and it is
 * posted to the main thread. There Show displays the dialog and keeps it in open_ until its first
 * response, which becomes the result that wakes the worker. CancelAll answers whatever is still in
 * open_.
 */
#include "shell/gtk_dialogs.h"

#include <future>
#include <memory>
#include <utility>

#include "shell/main_thread.h"

namespace zq {

GtkDialogs::GtkDialogs(std::function<GtkWindow*()> parent, const CallTracker& calls)
    : parent_(std::move(parent)), calls_(calls) {}

template <class T>
Result<T> GtkDialogs::AskOnMain(std::function<void(Respond<T>)> start) {
  if (!calls_.taking()) return DialogCancelledError();
  // The main thread would wait here for a task that only its own loop can run, and so would hang.
  if (OnMainThread()) return Error{"dialogs open only from bound method calls"};
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  PostToMain([this, start = std::move(start), promise] {
    // std::function needs a copyable callable, so the promise and the flag are shared; the flag
    // matters because setting a promise twice throws.
    auto done = std::make_shared<bool>(false);
    auto respond = [promise, done](Result<T> result) {
      if (*done) return;
      *done = true;
      promise->set_value(std::move(result));
    };
    // Call-taking may have stopped since the worker's check; a dialog shown now could miss
    // CancelAll and leave the worker waiting.
    if (!calls_.taking()) return respond(DialogCancelledError());
    start(respond);
  });
  // start must see that respond gets called: if its last copy is dropped unused, get() throws a
  // broken promise.
  return future.get();
}

void GtkDialogs::Show(GtkWidget* dialog, std::function<void(int)> on_response) {
  struct Pending {
    GtkDialogs* dialogs;
    std::function<void(int)> run;
  };
  open_.insert(dialog);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        // A second response (such as the quit sequence's) is ignored.
        if (!pending->run) return;
        // Emptied before it runs, so a response that arrives during or after the call finds
        // nothing to run. A moved-from std::function is not sure to be empty, hence the explicit
        // null.
        auto run = std::move(pending->run);
        pending->run = nullptr;
        pending->dialogs->open_.erase(GTK_WIDGET(d));
        gtk_widget_hide(GTK_WIDGET(d));
        // The dialog is hidden but must still exist here: the file chooser's callback reads the
        // chosen names from it.
        run(response);
        g_idle_add(
            [](gpointer w) -> gboolean {
              gtk_widget_destroy(GTK_WIDGET(w));
              return G_SOURCE_REMOVE;
            },
            d);
      }),
      new Pending{this, std::move(on_response)},
      [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

void GtkDialogs::CancelAll() {
  // A response removes its dialog from open_, so walk a copy.
  for (GtkWidget* dialog : std::set<GtkWidget*>(open_)) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  }
}

Result<std::vector<std::string>> GtkDialogs::Open(const OpenDialogOptions& options) {
  using Paths = Result<std::vector<std::string>>;
  return AskOnMain<std::vector<std::string>>([this, options](auto respond) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        options.title.c_str(), parent_(),
        options.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Cancel", GTK_RESPONSE_CANCEL, options.folders ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT,
        nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    gtk_file_chooser_set_show_hidden(chooser, options.show_hidden);
    gtk_file_chooser_set_create_folders(chooser, options.create_folders);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!options.default_path.empty()) {
      gtk_file_chooser_set_current_folder(chooser, options.default_path.c_str());
    }
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    Show(dialog, [dialog, respond](int response) {
      // Stays a cancellation unless the user accepted and at least one path came back.
      Paths result = DialogCancelledError();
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
  });
}

Result<int> GtkDialogs::Message(const MessageDialogOptions& options) {
  return AskOnMain<int>([this, options](auto respond) {
    GtkMessageType type = GTK_MESSAGE_OTHER;
    if (options.type == "info") type = GTK_MESSAGE_INFO;
    if (options.type == "warning") type = GTK_MESSAGE_WARNING;
    if (options.type == "error") type = GTK_MESSAGE_ERROR;
    if (options.type == "question") type = GTK_MESSAGE_QUESTION;
    GtkWidget* dialog = gtk_message_dialog_new(
        parent_(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", options.message.c_str());
    if (!options.detail.empty()) {
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                               options.detail.c_str());
    }
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    std::vector<std::string> buttons = options.buttons;
    if (buttons.empty()) buttons.push_back("OK");
    for (size_t i = 0; i < buttons.size(); ++i) {
      // The response id is the button's index, so default_button and the answer both count from 0
      // in this order.
      gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), int(i));
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), options.default_button);
    int cancel = options.cancel_button;
    Show(dialog, [respond, cancel](int response) {
      // GTK's own responses are negative: with cancel_button 1, GTK_RESPONSE_CANCEL (-6) answers
      // 1; with cancel_button -1 it answers the cancellation error.
      if (response >= 0) return respond(response);
      if (cancel >= 0) return respond(cancel);
      respond(DialogCancelledError());
    });
  });
}

}  // namespace zq
