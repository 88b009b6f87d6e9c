/*
 * Joins the journal to the page: opening supplies it with a wall clock in milliseconds since the
 * epoch, and binding lists the methods the page may call by name.
 */
#include "app/journal_binding.h"

#include <chrono>

#include "app/service_binder.h"
#include "base/log.h"

namespace zq {

BoundService BindJournal(Journal& journal) {
  return ServiceBinder("Journal", journal)
      .Method("Append", &Journal::Append)
      .Method("Clear", &Journal::Clear)
      .Method("Pending", &Journal::Pending)
      .Take();
}

std::unique_ptr<Journal> OpenJournal(const std::string& user_data) {
  auto journal = std::make_unique<Journal>(OpenPosixJournalFile(user_data + "/typing.journal"), [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  });
  // Open must succeed before the journal is handed out, so a caller gets an opened journal or
  // null.
  if (Status opened = journal->Open(); !opened) {
    LogLine("journal: " + opened.message());
    return nullptr;
  }
  return journal;
}

}  // namespace zq
