#pragma once

// The records the vault hands to its callers, with their JSON forms as the
// page sees them (lower camel case keys; times in ms since the Unix epoch).

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace zq {

/// A note of one scope. rev is 1 on the first write and rises by one on
/// every write and delete. deleted_at is always empty in what the vault
/// returns: it never returns deleted notes.
struct Note {
  std::string id;
  std::string title;
  std::string content;
  int64_t rev = 0;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  std::optional<int64_t> deleted_at;

  bool operator==(const Note&) const = default;
};

/// A history checkpoint: the text a note had before the change that took it.
struct Snapshot {
  std::string id;
  std::string content;
  int64_t saved_at = 0;
  bool deleted = false;

  bool operator==(const Snapshot&) const = default;
};

/// A deletion still to be sent to the sync server, based on delete_base_rev.
struct Deletion {
  std::string id;
  int64_t delete_base_rev = 0;

  bool operator==(const Deletion&) const = default;
};

/// One note of a batched write: what a single write takes besides the scope.
struct NoteWrite {
  std::string id;
  std::string title;
  std::string content;

  bool operator==(const NoteWrite&) const = default;
};

void to_json(nlohmann::json& j, const Note& n);
/// An empty note is null: a batched write's answer for a note it left alone.
void to_json(nlohmann::json& j, const std::optional<Note>& n);
void from_json(const nlohmann::json& j, NoteWrite& w);
void from_json(const nlohmann::json& j, Note& n);
void to_json(nlohmann::json& j, const Snapshot& s);
void from_json(const nlohmann::json& j, Snapshot& s);
void to_json(nlohmann::json& j, const Deletion& d);
void from_json(const nlohmann::json& j, Deletion& d);

}  // namespace zq
