/*
 * Brings a mirror folder and the notes of one vault scope into agreement. ImportFiles walks the
 * folder, ties moved files to their notes by content hash, reads the files whose status changed
 * and commits them in batches. ReconcileInitial loads the notes, runs that import with them and
 * then writes the notes that have no file. The watch carries the shared state: the index of paths
 * and ids, the fingerprints last seen and the files skipped. New bindings are saved in the index
 * before notes or files are written, so an interrupted run meets the same ids again.
 */
#include "mirror/folder_sync.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "mirror/atomic_write.h"
#include "mirror/naming.h"
#include "vault/note_id.h"

namespace zq {
namespace {

// A file whose content differs from what the mirror last saw.
struct ChangedFile {
  std::string path;
  std::string id;
  std::string content;
  DiskEntry entry;
};

// Collects vault changes and commits them in batches; a file's fingerprint
// is recorded only once its change is committed. Used only while the
// watch's mutex is held.
class ImportBatch {
 public:
  ImportBatch(MirrorWatch& watch, Vault& vault, std::vector<std::string>& changed)
      : watch_(watch), vault_(vault), changed_(changed) {}

  // changes_ and done_ grow together, and Flush pairs them by position, so nothing may be added to
  // one alone.
  Status AddWrite(const ChangedFile& file) NO_THREAD_SAFETY_ANALYSIS {
    changes_.push_back(Vault::BatchChange{
        .id = file.id, .title = ExtractTitle(file.content), .content = file.content});
    done_.push_back({file.path, file.entry, false});
    return changes_.size() >= kImportBatch ? Flush() : Status();
  }

  // rev is the revision the caller saw when it decided to delete; it goes along as the base of the
  // deletion.
  Status AddDelete(const std::string& path, const std::string& id,
                   int64_t rev) NO_THREAD_SAFETY_ANALYSIS {
    changes_.push_back(
        Vault::BatchChange{.id = id, .title = "", .content = "", .deleted = true, .base_rev = rev});
    done_.push_back({path, {}, true});
    return changes_.size() >= kImportBatch ? Flush() : Status();
  }

  // A path whose note needs no change but that leaves the folder's index.
  void AddForget(const std::string& path) { forget_.push_back(path); }

  // Without changes the vault is not called, but queued paths are still forgotten. When the commit
  // fails, the whole queue is dropped and no fingerprint is recorded, so the next scan still sees
  // those files as changed. Whoever fills a batch must call this at the end, or the last partial
  // batch is lost.
  Status Flush() NO_THREAD_SAFETY_ANALYSIS {
    if (!changes_.empty()) {
      if (auto st = vault_.ApplyNoNotify(watch_.scope(), changes_); !st) {
        changes_.clear();
        done_.clear();
        forget_.clear();
        return st;
      }
    }
    for (size_t i = 0; i < done_.size(); ++i) {
      changed_.push_back(changes_[i].id);
      if (done_[i].deleted) {
        watch_.Forget(done_[i].path);
      } else {
        watch_.Remember(done_[i].path, done_[i].entry);
      }
    }
    for (const auto& path : forget_) watch_.Forget(path);
    changes_.clear();
    done_.clear();
    forget_.clear();
    return {};
  }

 private:
  struct Done {
    std::string path;
    DiskEntry entry;
    bool deleted;
  };
  MirrorWatch& watch_;
  Vault& vault_;
  std::vector<std::string>& changed_;
  std::vector<Vault::BatchChange> changes_;
  std::vector<Done> done_;
  std::vector<std::string> forget_;
};

// Keeps names in the root free of a leading slash: "" and "a.md" give "a.md", since a Folder
// refuses absolute paths.
std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

}  // namespace

// Works through a stack of folders, starting at the root "". A folder that cannot be listed fails
// the whole walk; leaving it out would make its files look deleted to the import. Links are
// neither entered nor collected, so the walk cannot go in circles.
Result<FileList> WalkMarkdownFiles(Folder& folder, std::vector<std::string>* temporaries,
                                   std::vector<std::string>* dirs) {
  FileList files;
  files.reserve(1024);
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    std::string dir = std::move(pending.back());
    pending.pop_back();
    if (dirs != nullptr) dirs->push_back(dir);
    auto entries = folder.List(dir);
    if (!entries) return entries.error();
    for (auto& entry : entries.value()) {
      // Must come before the check for a leading dot, because temporary names start with one.
      if (temporaries != nullptr && entry.stat.type == FileType::kRegular &&
          IsTemporaryName(entry.name)) {
        temporaries->push_back(Join(dir, entry.name));
      }
      // Also leaves out the mirror's own ".zelva" folder.
      if (entry.name.front() == '.' || !IsValidUtf8(entry.name)) continue;
      if (entry.stat.type == FileType::kDirectory) {
        if (entry.name != "node_modules") pending.push_back(Join(dir, entry.name));
      } else if (entry.stat.type == FileType::kRegular && HasMarkdownSuffix(entry.name)) {
        files.emplace(Join(dir, entry.name), entry.stat);
      }
    }
  }
  return files;
}

// Recognises a move by content: "a.md" is gone and an unbound "b/a.md" has the same hash, so the
// note is bound to the new path instead of being deleted and created again. The hash of a lost
// file is the one last seen or, on the initial pass, that of the note's stored content.
Status MatchMoves(MirrorWatch& watch, const FileList& files, const NoteMap* notes) {
  std::unordered_map<std::string, std::vector<std::string>> lost;  // hash to ids
  // The digest becomes a string because the standard library has no hash for std::array.
  auto key = [](const Sha256Digest& d) { return std::string(d.begin(), d.end()); };
  for (const auto& [path, id] : watch.ids()) {
    if (files.contains(path)) continue;
    if (auto seen = watch.seen().find(path); seen != watch.seen().end()) {
      lost[key(seen->second.hash)].push_back(id);
    } else if (notes != nullptr) {
      if (auto note = notes->find(id); note != notes->end()) {
        lost[key(Sha256(note->second.content))].push_back(id);
      }
    }
  }
  // With nothing lost there is nothing to match, which saves reading the new files here.
  if (lost.empty()) return {};

  std::unordered_map<std::string, std::vector<std::string>> found;  // hash to new paths
  for (const auto& [path, stat] : files) {
    if (watch.ids().contains(path)) continue;
    auto content = watch.folder().Read(path, nullptr);
    if (!content) return content.error();
    found[key(Sha256(content.value()))].push_back(path);
  }
  for (const auto& [hash, ids] : lost) {
    auto paths = found.find(hash);
    // Binds only when one note and one file share the hash. If two lost notes were both empty,
    // there would be no telling which file belongs to which.
    if (ids.size() == 1 && paths != found.end() && paths->second.size() == 1) {
      watch.Bind(ids[0], paths->second[0]);
    }
  }
  return watch.SaveIndex();
}

Status ImportFiles(MirrorWatch& watch, Vault& vault, const NoteMap* notes,
                   std::vector<std::string>& changed, const MirrorLog& log,
                   std::vector<std::string>* dirs) {
  // The notes are passed only on the initial pass. They switch on the cleanup, the legacy names
  // and the comparison of ages, and switch off deletions.
  const bool initial = notes != nullptr;
  if (auto st = watch.CheckIndex(); !st) return st;
  std::vector<std::string> temporaries;
  auto listed = WalkMarkdownFiles(watch.folder(), initial ? &temporaries : nullptr, dirs);
  if (!listed) return listed.error();
  const FileList& files = listed.value();
  // Left by writes that a crash or power loss interrupted; no write of this
  // watch runs yet.
  for (const auto& temp : temporaries) (void)watch.folder().Remove(temp);

  if (initial) {
    // Files named after legacy note identifiers join their notes.
    for (const auto& [path, stat] : files) {
      if (watch.ids().contains(path)) continue;
      auto legacy = MigrateNoteId(watch.scope(), path);
      if (!legacy) return legacy.error();
      // A note that already has a path keeps it, so two files cannot claim the same note.
      if (notes->contains(legacy.value()) && watch.PathOf(legacy.value()) == nullptr) {
        watch.Bind(legacy.value(), path);
      }
    }
  }
  // Has to run before the loop below, which gives every file still unbound a new id.
  if (auto st = MatchMoves(watch, files, notes); !st) return st;

  // Read what changed; bind new files to new notes and save the index once
  // before anything reaches the vault.
  std::vector<ChangedFile> read;
  for (const auto& [path, listed_stat] : files) {
    auto seen = watch.seen().find(path);
    if (seen != watch.seen().end() && seen->second.SameStat(listed_stat)) continue;
    // A file that was left alone is neither read nor logged again until its status changes.
    if (auto skipped = watch.skipped().find(path);
        skipped != watch.skipped().end() && skipped->second.SameStat(listed_stat)) {
      continue;
    }
    FileStat stat;
    auto content = watch.folder().Read(path, &stat);
    if (!content) return content.error();
    // Built from the status that came with the read, not from the listing: the file may have
    // changed in between, and the fingerprint must describe the bytes that were hashed.
    DiskEntry entry = MakeDiskEntry(stat, Sha256(content.value()));
    if (!IsValidUtf8(content.value())) {
      // Importing would turn its bytes into replacement characters and
      // write them back over the file on the next save.
      watch.skipped()[path] = entry;
      log("mirror scan: " + path + ": not UTF-8 text, left alone");
      continue;
    }
    watch.skipped().erase(path);
    // Touched but not changed: storing the new status spares the next scan the read.
    if (seen != watch.seen().end() && seen->second.hash == entry.hash) {
      watch.Remember(path, entry);
      continue;
    }
    std::string id;
    if (auto bound = watch.ids().find(path); bound != watch.ids().end()) {
      id = bound->second;
    } else {
      id = NewNoteId();
      watch.Bind(id, path);
    }
    read.push_back(ChangedFile{path, std::move(id), std::move(content).value(), entry});
  }
  // If the run stops after a commit, the next one finds each new file under the id its note
  // already has, instead of making a second note.
  if (auto st = watch.SaveIndex(); !st) return st;

  ImportBatch batch(watch, vault, changed);
  std::vector<std::pair<std::string, std::string_view>> overwrite;  // initial mode: id, note text
  // Commits what is queued before giving up, so earlier files are not lost to a later one's error.
  // That first error is returned whatever the flush does.
  auto fail = [&](Status error) REQUIRES(watch.mu()) {
    (void)batch.Flush();
    return error;
  };
  for (const ChangedFile& file : read) {
    std::optional<Note> stored;
    if (initial) {
      if (auto it = notes->find(file.id); it != notes->end()) stored = it->second;
    } else {
      auto r = vault.Read(watch.scope(), file.id);
      if (!r) return fail(r.error());
      stored = std::move(r).value();
    }
    // Both sides already agree, as for files exported just before an interruption: only the
    // binding and fingerprint are recorded, and the vault is not written.
    if (stored && stored->content == file.content) {
      watch.Bind(file.id, file.path);
      watch.Remember(file.path, file.entry);
      continue;
    }
    // The file's nanoseconds are cut to milliseconds to match updated_at: 5,999,999 ns becomes 5,
    // so a note updated at 5 counts as not older and wins the tie.
    if (initial && stored && stored->updated_at >= file.entry.mod_time_ns / 1'000'000) {
      // The note is not older than the file: it wins and overwrites it
      // (written below, together with the others).
      watch.Bind(file.id, file.path);
      watch.Remember(file.path, file.entry);
      // The view must point into the notes map, which outlives the writing below; stored is a copy
      // that ends with this round of the loop.
      overwrite.emplace_back(file.id, notes->at(file.id).content);
      continue;
    }
    // No fail() needed: a failed AddWrite has already emptied the batch.
    if (auto st = batch.AddWrite(file); !st) return st;
  }
  if (auto st = batch.Flush(); !st) return st;
  for (size_t start = 0; start < overwrite.size(); start += kExportBatch) {
    std::vector<std::pair<std::string, std::string_view>> part(
        overwrite.begin() + start,
        overwrite.begin() + std::min(overwrite.size(), start + kExportBatch));
    auto written = watch.WriteNotes(part);
    if (!written) return written.error();
    for (const auto& [id, displaced] : written.value()) {
      if (auto st = KeepDisplaced(vault, watch.scope(), id, displaced, notes->at(id).content);
          !st) {
        return st;
      }
    }
  }

  // On the initial pass a missing file is no deletion; ReconcileInitial writes such notes out.
  if (!initial) {
    std::vector<std::string> gone;
    for (const auto& [path, entry] : watch.seen()) {
      if (!files.contains(path)) gone.push_back(path);
    }
    // Losing more than half at once looks like an unmounted or emptied folder, so the watch pauses
    // and no note is deleted. Of 10 files seen, 5 gone still pass (10 > 10 is false) and 6 do not
    // (12 > 10), provided kMassLossMinimum is reached.
    if (gone.size() >= kMassLossMinimum && gone.size() * 2 > watch.seen().size()) {
      std::string reason = "most files disappeared from the mirror folder (" +
                           std::to_string(gone.size()) + " of " +
                           std::to_string(watch.seen().size()) + ")";
      watch.Pause(reason, true);
      return Error{std::move(reason)};
    }
    for (const std::string& path : gone) {
      auto id = watch.ids().find(path);
      // Without an id, or without a note in the vault below, there is nothing to delete, so only
      // the path is dropped.
      if (id == watch.ids().end()) {
        batch.AddForget(path);
        continue;
      }
      auto note = vault.Read(watch.scope(), id->second);
      if (!note) return fail(note.error());
      if (!note.value()) {
        batch.AddForget(path);
        continue;
      }
      if (auto st = batch.AddDelete(path, id->second, note.value()->rev); !st) return st;
    }
    if (auto st = batch.Flush(); !st) return st;
  }
  return watch.SaveIndex();
}

Status ReconcileInitial(MirrorWatch& watch, Vault& vault, std::vector<std::string>& changed,
                        const MirrorLog& log) {
  auto listed = vault.List(watch.scope());
  if (!listed) return listed.error();
  // Must stay unchanged once filled: the pointers and text views used further down refer to its
  // elements.
  NoteMap notes;
  for (const Note& summary : listed.value()) {
    auto note = vault.Read(watch.scope(), summary.id);
    if (!note) return note.error();
    if (note.value()) notes.emplace(summary.id, std::move(*note.value()));
  }
  if (auto st = ImportFiles(watch, vault, &notes, changed, log); !st) return st;

  // Every note without a file gets a name first; the index is saved once;
  // only then are the files written.
  std::vector<const Note*> missing;
  for (const auto& [id, note] : notes) {
    const std::string* path = watch.PathOf(id);
    // A path alone is not enough. An index saved just before an interruption names files that were
    // never written; they have no fingerprint and are therefore written now.
    if (path != nullptr && watch.seen().contains(*path)) continue;
    auto assigned = watch.AssignPath(id, note.content);
    if (!assigned) return assigned.error();
    missing.push_back(&note);
  }
  if (auto st = watch.SaveIndex(); !st) return st;
  for (size_t start = 0; start < missing.size(); start += kExportBatch) {
    std::vector<std::pair<std::string, std::string_view>> batch;
    for (size_t i = start; i < missing.size() && i < start + kExportBatch; ++i) {
      batch.emplace_back(missing[i]->id, missing[i]->content);
    }
    auto written = watch.WriteNotes(batch);
    if (!written) return written.error();
    for (const auto& [id, displaced] : written.value()) {
      if (auto st = KeepDisplaced(vault, watch.scope(), id, displaced, notes.at(id).content); !st) {
        return st;
      }
    }
  }
  return watch.SaveIndex();
}

// Applies two changes to the same note in order: first the displaced text, then the current one.
// The other program's edit thus passes through the vault, and the note still ends with its current
// content; reversed, the displaced text would win.
Status KeepDisplaced(Vault& vault, const std::string& scope, const std::string& id,
                     const std::string& displaced, const std::string& current) {
  std::vector<Vault::BatchChange> changes{
      {.id = id, .title = ExtractTitle(displaced), .content = displaced},
      {.id = id, .title = ExtractTitle(current), .content = current},
  };
  return vault.ApplyNoNotify(scope, changes);
}

}  // namespace zq
