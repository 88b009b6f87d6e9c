#pragma once

// The journal of unsaved typing as the page reaches it: the "Journal" service.

#include <memory>
#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "journal/journal.h"

namespace zq {

// Exports Append, Clear and Pending.
BoundService BindJournal(Journal& journal);

// Opens the journal file in the user-data directory. A journal that cannot be
// read is logged and left out: the page then keeps its drafts in its own
// storage, as in a plain browser.
std::unique_ptr<Journal> OpenJournal(const std::string& user_data);

}  // namespace zq
