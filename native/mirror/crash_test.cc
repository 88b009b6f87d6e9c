// The application killed during the first export of a large vault: the next
// start finds every note in the folder exactly once, an index that matches,
// and a vault that the mirror never changed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "mirror/mirror.h"
#include "mirror/test_util.h"
#include "vault/note_id.h"

namespace zq {
namespace {

namespace fs = std::filesystem;
using testing::ListFiles;
using testing::ReadText;
using testing::TempDir;

// Large enough for the export to be still running when the kill comes, at 2000 / 8 = 250 files.
constexpr int kNotes = 2000;

// Every row of both note tables, as text, to compare before and after.
std::vector<std::string> Dump(Database& db) {
  // In SQL, joining text with NULL gives NULL, so the nullable columns go through ifnull;
  // otherwise a whole row would turn into nothing. The fixed order makes two dumps comparable
  // element by element.
  std::vector<std::string> rows;
  auto conn = db.Lock();
  for (const char* sql :
       {"SELECT "
        "scope||'|'||id||'|'||title||'|'||content||'|'||rev||'|'||created||'|'||updated||'|'||"
        "ifnull(deleted,'')||'|'||ifnull(delete_base,'') FROM notes ORDER BY scope,id",
        "SELECT scope||'|'||id||'|'||content||'|'||saved||'|'||deleted FROM history ORDER BY "
        "rowid"}) {
    auto q = conn.Prepare(sql);
    EXPECT_TRUE(q.ok());
    for (;;) {
      auto row = q.value().Step();
      if (!row.ok() || !row.value()) break;
      rows.push_back(q.value().Text(0));
    }
  }
  return rows;
}

// Looks at the top folder only and counts finished notes: temporary files end in ".tmp". A folder
// that cannot be opened counts as 0.
size_t CountNoteFiles(const std::string& dir) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it) {
    if (it->path().extension() == ".md") ++n;
  }
  return n;
}

TEST(MirrorCrash, AKillDuringTheFirstExportLosesNothingAndDuplicatesNothing) {
  TempDir data, folder;
  std::map<std::string, std::string> contents;  // id to content
  {
    // The inner scope closes the vault and its database before the helper process opens the same
    // file.
    auto db = OpenDb(data.path() + "/notes.sqlite");
    ASSERT_TRUE(db.ok());
    Vault vault(db.value());
    std::vector<Vault::BatchChange> seed;
    for (int i = 0; i < kNotes; ++i) {
      // The number makes each content distinct, so the comparison at the end would notice two
      // notes that traded files.
      std::string content = "# Note " + std::to_string(i) + "\n" + std::string(200, 'x');
      std::string id = NewNoteId();
      contents[id] = content;
      seed.push_back({.id = id, .title = "Note", .content = content});
    }
    ASSERT_TRUE(vault.ApplyNoNotify("", seed).ok());
  }
  std::vector<std::string> before;
  {
    auto db = OpenDb(data.path() + "/notes.sqlite");
    before = Dump(*db.value());
  }

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(ZQ_MIRROR_CRASH_HELPER, ZQ_MIRROR_CRASH_HELPER, data.path().c_str(),
          folder.path().c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied from
    // the parent by fork.
    _exit(127);
  }
  // Kill it once a part of the notes is written.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  size_t written = 0;
  // The deadline keeps a stuck helper from hanging the test; the check on the exit status then
  // tells what happened.
  while ((written = CountNoteFiles(folder.path())) < kNotes / 8 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // SIGKILL cannot be caught, so the helper runs no cleanup. Until waitpid collects it, its
  // process id cannot be reused, even if it ended on its own.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended before it could be killed";
  size_t at_kill = CountNoteFiles(folder.path());
  EXPECT_LT(at_kill, size_t(kNotes)) << "killed after the export had finished";

  auto db = OpenDb(data.path() + "/notes.sqlite");
  ASSERT_TRUE(db.ok());
  Vault vault(db.value());
  Mirror::Options options;
  options.interval = std::chrono::hours(1);
  // A single log line from the mirror fails the test.
  options.log = [](std::string_view line) { ADD_FAILURE() << line; };
  std::vector<std::string> emitted;
  Mirror mirror(
      vault, [&](const std::string&, const std::vector<std::string>& ids) { emitted = ids; },
      nullptr, options);
  // Set is not called again: this mirror has to take up the folder from what the helper stored
  // before it died.
  auto got = mirror.Get("");
  ASSERT_TRUE(got.ok()) << got.message();
  mirror.Close();

  EXPECT_EQ(Dump(*db.value()), before) << "the vault changed";
  EXPECT_TRUE(emitted.empty());
  auto index = DecodeIndex(ReadText(folder.File(".zelva/index.json")));
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(index.value().size(), size_t(kNotes));
  // As many distinct ids as index entries means that no note is bound to two paths.
  std::set<std::string> ids;
  for (const auto& [path, id] : index.value()) {
    ids.insert(id);
    EXPECT_EQ(ReadText(folder.File(path)), contents[id]) << path;
  }
  EXPECT_EQ(ids.size(), size_t(kNotes));
  // The listing below also includes the folder ".zelva" and its index.json, hence the 2 on top of
  // the notes.
  EXPECT_EQ(ListFiles(folder.path()).size(), size_t(kNotes));
  // Nothing but the notes and the index: no temporary file survives.
  EXPECT_EQ(ListFiles(folder.path(), true).size(), size_t(kNotes) + 2);
}

}  // namespace
}  // namespace zq
