#pragma once

#include <string>

#include "app/services.h"
#include "app/shell.h"
#include "base/log.h"
#include "base/result.h"
#include "vault/clock.h"

namespace zq {

// Opens notes.sqlite for start-up. An app started from a launcher has no
// visible standard error, so when the database cannot be opened the user is
// told in a message dialog what is wrong and what to do. When the file is
// damaged (or something else stands in its place) and a good daily backup
// exists, the dialog offers to start from it: the damaged files are moved
// aside under a ".damaged-<ms>" name, never deleted, and the backup is
// copied into place.
//
// Answers the error that ends start-up when the notes stay closed.
Status OpenNotesOrRecover(Shell& shell, Services& services, const std::string& db_path,
                          const LogSink& log, const Clock& clock = SystemMillis);

// What the dialog says about a failure to open db_path.
struct OpenFailureNotice {
  std::string message;       // one sentence: what is wrong
  std::string detail;        // what to do, and the reason as SQLite gave it
  bool can_restore = false;  // a backup would help
};
OpenFailureNotice DescribeOpenFailure(const std::string& db_path, const Error& error);

}  // namespace zq
