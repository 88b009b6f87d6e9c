/*
 * Opens the notes for start-up and, when that fails, sorts the failure into a kind, explains it in
 * a dialog and restores a backup if the user picks that. The kind comes first because it decides
 * whether a backup is looked for at all.
 */
#include "app/notes_recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "vault/notes_backups.h"

namespace zq {

// The order of the checks matters: damage is the answer for whatever the earlier ones did not
// claim. A locked file is caught as busy before that, so no backup is offered in place of a file
// that is merely in use.
OpenFailureNotice DescribeOpenFailure(const std::string& db_path, const Error& error) {
  const std::string folder = std::filesystem::path(db_path).parent_path().string();
  const std::string reason = "\n\nThe database said: " + error.message;
  struct stat st {};
  const bool exists = stat(db_path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    return {"A folder stands where the notes file should be.",
            "Move the folder " + db_path + " somewhere else, then start Zelva Quip again." + reason,
            true};
  }
  if (error.code == ErrorCode::kBusy) {
    return {"Another program is using the notes file.",
            "Close the program that has " + db_path +
                " open (or wait for it to finish), then start Zelva Quip again." + reason,
            false};
  }
  // The folder must be writable too, since SQLite creates its journal files beside the database.
  // The message is searched for read-only reports that both access checks miss.
  if ((exists && access(db_path.c_str(), W_OK) != 0) || access(folder.c_str(), W_OK) != 0 ||
      error.message.find("readonly") != std::string::npos ||
      error.message.find("read-only") != std::string::npos) {
    return {"The notes file cannot be written.",
            "Give your user account permission to write " + db_path + " and the folder " + folder +
                ", then start Zelva Quip again." + reason,
            false};
  }
  return {"The notes file is damaged.",
          "Start from a backup if one is offered below: the damaged file is kept beside it, "
          "nothing is deleted. Otherwise put back a copy of " +
              db_path + " from your own backups, or move it away to start with no notes." + reason,
          true};
}

Status OpenNotesOrRecover(Shell& shell, Services& services, const std::string& db_path,
                          const LogSink& log, const Clock& clock) {
  auto opened = services.OpenNotes(db_path);
  if (opened) return opened;

  OpenFailureNotice notice = DescribeOpenFailure(db_path, opened.error());
  NotesBackups backups(NotesBackups::FolderFor(db_path));
  auto backup = notice.can_restore ? backups.NewestGood() : std::nullopt;

  MessageDialogOptions dialog;
  dialog.type = "error";
  dialog.title = "Notes cannot be opened";
  dialog.message = notice.message;
  dialog.detail = notice.detail;
  if (backup) {
    // Index 0 means restore here but Quit in the other branch, so an answer of 0 counts below only
    // together with a backup.
    dialog.buttons = {"Start from the Backup of " + backup->day, "Quit"};
    dialog.default_button = 0;
    dialog.cancel_button = 1;
  } else {
    dialog.buttons = {"Quit"};
    dialog.cancel_button = 0;
  }
  auto answer = shell.MessageDialog(dialog);
  // Without a display the dialog cannot be shown; the error still ends up
  // in the log line start-up writes.
  if (!answer && !IsCancelled(answer.error())) log("notes: " + answer.message());
  // Quitting, cancelling or a dialog that failed returns the first error, before any file is
  // moved.
  if (!backup || !answer || answer.value() != 0) return opened;

  // The old file has to leave first to free the path for the copy; if that fails, no restore is
  // tried.
  auto moved = MoveDatabaseAside(db_path, clock());
  if (!moved) return moved.error();
  if (auto restored = RestoreBackup(backup->path, db_path); !restored) return restored;
  log("notes: started from the backup of " + backup->day + "; the damaged file is " +
      moved.value());
  // The result of this second attempt is final: another failure is returned without a second
  // dialog.
  return services.OpenNotes(db_path);
}

}  // namespace zq
