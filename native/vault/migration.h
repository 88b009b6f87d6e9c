#pragma once

#include "base/result.h"
#include "vault/database.h"

namespace zq {

/// Renames every legacy note identifier of the notes database (live notes,
/// deleted notes and history) to its MigrateNoteId value, once: it records
/// the schema version 1 in user_version and does nothing when that is
/// already set. All or nothing: on any failure ("invalid account scope",
/// "duplicate note ID during migration" or a database error) the database is
/// left exactly as it was.
Status MigrateNoteIDs(Database::Connection& conn);

}  // namespace zq
