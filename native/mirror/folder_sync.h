#pragma once

// The passes that bring a mirror folder and the vault into step: the first
// reconciliation when a folder is opened, and the periodic import of what
// other programs changed in the folder.
//
// Crash order: new files are bound and the index saved before the vault is
// written, and new names are bound and the index saved before note files are
// written, so after a crash at any point the next opening finds every note
// exactly once (the index may name a file not written yet, never the
// reverse). Vault writes go in batches of one transaction each; a file's
// fingerprint is recorded only after its batch committed, so a failed batch
// is read again by the next scan.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "mirror/file_system.h"
#include "mirror/mirror_watch.h"
#include "vault/note.h"
#include "vault/vault.h"

namespace zq {

using MirrorLog = std::function<void(std::string_view line)>;
using NoteMap = std::map<std::string, Note>;
// Hashed: an idle scan looks up every file in it and in the fingerprints.
using FileList = std::unordered_map<std::string, FileStat>;

/// Changes per vault transaction during an import.
inline constexpr size_t kImportBatch = 256;
/// Note files written per flush when a folder is first filled.
inline constexpr size_t kExportBatch = 512;
/// A periodic scan that finds at least this many known files gone, and more
/// than half of all known files, pauses instead of deleting the notes: the
/// folder more likely became unreadable than the user deleted most notes.
inline constexpr size_t kMassLossMinimum = 10;

/// Markdown files below the folder (regular files ending in ".md" in any
/// case), depth first without following links, skipping hidden entries,
/// "node_modules" and names that are not UTF-8. temporaries, when given,
/// receives the temporary files of interrupted writes; dirs the folders
/// walked ("" for the root).
Result<FileList> WalkMarkdownFiles(Folder& folder, std::vector<std::string>* temporaries = nullptr,
                                   std::vector<std::string>* dirs = nullptr);

/// Keeps a note's identity when its file moved without changing: an indexed
/// file that is gone and a new file with the same content hash, each the
/// only one of its hash, are joined.
Status MatchMoves(MirrorWatch& watch, const FileList& files, const NoteMap* notes)
    REQUIRES(watch.mu());

/// Imports changed, new and (periodic mode, notes null) deleted files into
/// the vault without notifying it. changed receives the written ids in
/// order, also when an error stops the pass.
/// dirs, when given, receives the folders walked.
Status ImportFiles(MirrorWatch& watch, Vault& vault, const NoteMap* notes,
                   std::vector<std::string>& changed, const MirrorLog& log,
                   std::vector<std::string>* dirs = nullptr) REQUIRES(watch.mu());

/// The first pass over a newly opened folder: imports every file, then
/// writes out every note that has no file.
Status ReconcileInitial(MirrorWatch& watch, Vault& vault, std::vector<std::string>& changed,
                        const MirrorLog& log) REQUIRES(watch.mu());

/// Keeps text that another program had written to a note's file, and that a
/// write of the note replaced, in the note's history: the note passes
/// through that text in one transaction and ends with current again.
Status KeepDisplaced(Vault& vault, const std::string& scope, const std::string& id,
                     const std::string& displaced, const std::string& current);

}  // namespace zq
