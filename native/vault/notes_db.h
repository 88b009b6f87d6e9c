#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "vault/database.h"

namespace zq {

/// The statements that prepare a notes database, run as one script on every
/// opening: WAL journal, synchronous FULL, a 5 s busy timeout, and the notes,
/// history and sync_state tables with their indexes.
extern const char* const kOpeningScript;

/// Opens notes.sqlite at path: runs the opening script, creates the mirror's
/// configuration table, migrates legacy note identifiers, and adds the index
/// that lets the note list be read without touching note texts. After an
/// unclean shutdown (a -wal file present) the database must pass SQLite's
/// quick_check before anything else runs. On any
/// failure the database is closed and the error returned.
Result<std::shared_ptr<Database>> OpenDb(const std::string& path);

}  // namespace zq
