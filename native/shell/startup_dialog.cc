/*
 * Shows one modal message box with its own nested GTK loop and returns the index of the chosen
 * button. GTK is initialised here, since this can run before the main loop exists.
 */
#include "shell/startup_dialog.h"

#include <gtk/gtk.h>

namespace zq {

Result<int> RunStartupMessageDialog(const MessageDialogOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open display"};
  // An unrecognised or empty type keeps this value, which shows no icon.
  GtkMessageType type = GTK_MESSAGE_OTHER;
  if (options.type == "info") type = GTK_MESSAGE_INFO;
  if (options.type == "warning") type = GTK_MESSAGE_WARNING;
  if (options.type == "error") type = GTK_MESSAGE_ERROR;
  if (options.type == "question") type = GTK_MESSAGE_QUESTION;
  // The "%s" keeps percent signs in the message from being read as format directives.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                             "%s", options.message.c_str());
  if (!options.detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             options.detail.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  std::vector<std::string> buttons = options.buttons;
  if (buttons.empty()) buttons.push_back("OK");
  for (size_t i = 0; i < buttons.size(); ++i) {
    // The response id is the button's index, so the second button answers 1.
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), int(i));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), options.default_button);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  // GTK's own responses, such as closing the window, are negative and so cannot collide with an
  // index. They map to the cancel button if one is set, otherwise to the cancelled error.
  if (response >= 0) return response;
  if (options.cancel_button >= 0) return options.cancel_button;
  return DialogCancelledError();
}

}  // namespace zq
