#include "vault/notes_db.h"

#include <unistd.h>

#include "vault/history_summaries.h"
#include "vault/migration.h"
#include "vault/notes_backups.h"

namespace zq {

const char* const kOpeningScript =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA busy_timeout=5000;\n"
    " CREATE TABLE IF NOT EXISTS notes(scope TEXT NOT NULL,id TEXT NOT NULL,title TEXT NOT "
    "NULL,content TEXT NOT NULL,rev INTEGER NOT NULL,created INTEGER NOT NULL,updated INTEGER NOT "
    "NULL,deleted INTEGER,delete_base INTEGER,PRIMARY KEY(scope,id));\n"
    " CREATE TABLE IF NOT EXISTS history(scope TEXT NOT NULL,id TEXT NOT NULL,content TEXT NOT "
    "NULL,saved INTEGER NOT NULL,deleted INTEGER NOT NULL);\n"
    " CREATE TABLE IF NOT EXISTS sync_state(key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
    " CREATE INDEX IF NOT EXISTS checkpoints ON history(scope,id,saved);\n"
    " CREATE INDEX IF NOT EXISTS expiry ON history(saved);";

namespace {

const char* const kMirrorTable =
    "CREATE TABLE IF NOT EXISTS mirror_config(scope TEXT PRIMARY KEY, dir TEXT NOT NULL);";

// Note rows keep their text before the columns the list needs, so reading a
// list from the table walks every long note's overflow pages. This index
// holds everything the list reads, in its order. Created only after a
// successful migration, so a failed opening leaves an old file as it was.
const char* const kListingIndex =
    "CREATE INDEX IF NOT EXISTS listing ON notes(scope,deleted,updated,id,title,rev);";

}  // namespace

Result<std::shared_ptr<Database>> OpenDb(const std::string& path) {
  // A clean close removes the -wal file; one left over means the last run
  // ended abruptly, or the file beside it is not the database the journal
  // was written for (a restored copy). Replaying it may have damaged the
  // database, so it is checked before anything is written to it.
  const bool unclean = access((path + "-wal").c_str(), F_OK) == 0;
  auto opened = Database::Open(path);
  if (!opened) return opened.error();
  std::shared_ptr<Database> db = std::move(opened).value();
  {
    auto conn = db->Lock();
    if (unclean) {
      if (auto st = QuickCheck(conn); !st) return st.error();
    }
    if (auto st = conn.Exec(kOpeningScript); !st) return st.error();
    if (auto st = conn.Exec(kMirrorTable); !st) return st.error();
    if (auto st = MigrateNoteIDs(conn); !st) return st.error();
    if (auto st = conn.Exec(kListingIndex); !st) return st.error();
    if (auto st = PrepareHistorySummaries(conn); !st) return st.error();
  }
  return db;
}

}  // namespace zq
