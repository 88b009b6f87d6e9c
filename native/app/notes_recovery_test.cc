/*
 * Drives start-up recovery against real files in a temporary directory, with the real services and
 * a fake shell. A test usually opens the notes once, which creates the database and its daily
 * backup, then spoils or locks the file and opens again. The checks cover the dialog shown, the
 * status returned and what is left on disk.
 */
#include "app/notes_recovery.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "app/fake_shell.h"
#include "app/native_services.h"
#include "vault/notes_backups.h"

namespace zq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kId = "01890a5d-ac96-774b-bcce-b302099a8057";

// A user-data directory on disk, the real services over it, and a shell
// whose dialogs answer from a queue.
class NotesRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zq-recovery-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/notes.sqlite";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Uses the same services_ on each call, so a test has to close the notes before it touches the
  // file and opens again.
  Status Open() {
    return OpenNotesOrRecover(shell_, services_, path_,
                              [this](std::string_view line) { log_.emplace_back(line); });
  }

  std::string dir_, path_;
  FakeShell shell_;
  NativeServices services_{shell_};
  std::vector<std::string> log_;
};

TEST_F(NotesRecoveryTest, AHealthyFileOpensWithoutADialogAndIsBackedUp) {
  ASSERT_TRUE(Open());
  EXPECT_TRUE(shell_.message_dialogs.empty());
  auto backups = NotesBackups(NotesBackups::FolderFor(path_)).List();
  // The backup is made by OpenNotes itself after a successful open, so one healthy start leaves
  // one copy.
  EXPECT_EQ(backups.size(), 1u);
  services_.CloseNotes();
}

// Each way the file can be unusable is explained in a dialog; the ones a
// backup can cure offer it.
TEST_F(NotesRecoveryTest, EachFailureIsExplainedInADialog) {
  // offers_backup sets the expected number of buttons: two when a backup can be chosen, one when
  // there is just Quit.
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> spoil;
    const char* message;
    bool offers_backup;
  } cases[] = {
      {"not a database", [](const std::string& p) { std::ofstream(p) << std::string(8192, 'z'); },
       "The notes file is damaged.", true},
      {"malformed",
       [](const std::string& p) {
         // A real database whose schema page is overwritten past the header.
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         // Changes bytes 100 to 3099. The SQLite header is the first 100 bytes and stays valid,
         // unlike in the first case, where the header is overwritten too.
         f.seekp(100);
         f << std::string(3000, '\x7f');
       },
       "The notes file is damaged.", true},
      {"a directory", [](const std::string& p) { fs::create_directory(p); },
       "A folder stands where the notes file should be.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from an empty directory, so backups from the case before cannot be the ones
    // offered.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    {
      // A separate instance prepares the files, so services_ has no database open while they are
      // spoiled.
      NativeServices earlier(shell_);
      ASSERT_TRUE(earlier.OpenNotes(path_));
      Dispatcher dispatcher;
      dispatcher.Bind(earlier.CreateVault());
      // Thirty notes of 2000 characters give at least 60,000 bytes of content, far more than the
      // 3000 bytes the malformed case overwrites.
      for (int i = 0; i < 30; ++i) {
        char id[64];
        // The index fills the last group as twelve hex digits, so 10 ends in "00000000000a" and
        // the thirty IDs are distinct.
        std::snprintf(id, sizeof id, "01890a5d-ac96-774b-bcce-%012x", i);
        auto reply = dispatcher.CallText(
            CallContext(), "Vault.Write",
            std::string(R"(["",")") + id + R"(","t",")" + std::string(2000, 'n') + R"(",false])");
        ASSERT_TRUE(reply.ok) << reply.error;
      }
      earlier.CloseNotes();
    }
    // Today's copy exists from that run; it was made before the writes.
    if (std::string(c.name) != "malformed") fs::remove(path_);
    // The malformed case edits the existing file in place and needs it kept; the directory case
    // needs the path to be free.
    c.spoil(path_);
    shell_.message_dialogs.clear();
    shell_.message_answers.clear();
    shell_.message_answers.push_back(1);  // Quit

    auto st = Open();
    ASSERT_FALSE(st);
    ASSERT_EQ(shell_.message_dialogs.size(), 1u);
    const auto& dialog = shell_.message_dialogs[0];
    EXPECT_EQ(dialog.type, "error");
    EXPECT_EQ(dialog.message, c.message);
    // The error text returned to the caller must also appear in the dialog's detail.
    EXPECT_NE(dialog.detail.find(st.message()), std::string::npos) << dialog.detail;
    ASSERT_EQ(dialog.buttons.size(), c.offers_backup ? 2u : 1u);
    EXPECT_EQ(dialog.buttons.back(), "Quit");
    // Quitting leaves everything where it was.
    EXPECT_TRUE(fs::exists(path_));
  }
}

TEST_F(NotesRecoveryTest, ALockedFileIsExplainedWithoutOfferingABackup) {
  ASSERT_TRUE(Open());
  services_.CloseNotes();
  // Another program holds a write lock on the database.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  // The exclusive transaction stays open while Open runs, which makes the database answer as busy.
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  auto st = Open();
  // Closed ahead of the assertions, because a failing ASSERT leaves the test at once and would
  // skip this.
  sqlite3_close(other);
  ASSERT_FALSE(st);
  ASSERT_EQ(shell_.message_dialogs.size(), 1u);
  EXPECT_EQ(shell_.message_dialogs[0].message, "Another program is using the notes file.");
  // The first Open left a backup, yet it is not offered: a copy does not help against a lock.
  EXPECT_EQ(shell_.message_dialogs[0].buttons, std::vector<std::string>{"Quit"});
}

TEST_F(NotesRecoveryTest, StartingFromTheBackupKeepsTheDamagedFiles) {
  ASSERT_TRUE(Open());
  services_.CloseNotes();
  // Read before the file is spoiled, to compare with the day named on the button.
  std::string backup_day = NotesBackups(NotesBackups::FolderFor(path_)).List().at(0).day;
  std::ofstream(path_, std::ios::trunc) << std::string(8192, 'z');

  // Answers are button indices; 0 is the restore button, which is there because a good backup was
  // found.
  shell_.message_answers.push_back(0);
  ASSERT_TRUE(Open());
  ASSERT_EQ(shell_.message_dialogs.size(), 1u);
  EXPECT_EQ(shell_.message_dialogs[0].buttons.at(0), "Start from the Backup of " + backup_day);
  services_.CloseNotes();

  // The damaged file is kept as it was, beside the restored one.
  int damaged = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    std::string name = entry.path().filename().string();
    // SQLite's -wal and -shm companions may be moved aside under the same prefix, so they are left
    // out of the count.
    if (name.starts_with("notes.sqlite.damaged-") && !name.ends_with("-wal") &&
        !name.ends_with("-shm")) {
      ++damaged;
      // The size equals the 8192 bytes written above, so it is the spoiled file that was set
      // aside.
      EXPECT_EQ(fs::file_size(entry.path()), 8192u);
    }
  }
  EXPECT_EQ(damaged, 1);
  // The restored notes are readable and writable by their owner alone, mode 0600.
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace zq
