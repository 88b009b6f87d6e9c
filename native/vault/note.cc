/*
 * Converts the vault's records to and from JSON through the to_json and from_json overloads that
 * nlohmann::json finds by argument type. Records read back tolerate missing keys by falling back
 * to defaults, while NoteWrite demands all its keys.
 */
#include "vault/note.h"

#include <nlohmann/json.hpp>

namespace zq {

void to_json(nlohmann::json& j, const Note& n) {
  // The deletedAt key is present even for a live note, as null, so a reader can tell the state
  // without testing for the key.
  j = nlohmann::json{
      {"id", n.id},          {"title", n.title},          {"content", n.content},
      {"rev", n.rev},        {"createdAt", n.created_at}, {"updatedAt", n.updated_at},
      {"deletedAt", nullptr}};
  if (n.deleted_at) j["deletedAt"] = *n.deleted_at;
}

void to_json(nlohmann::json& j, const std::optional<Note>& n) {
  if (n) {
    to_json(j, *n);
  } else {
    j = nullptr;
  }
}

// Strict, unlike the records read back: a write with a missing field would
// store an empty note.
void from_json(const nlohmann::json& j, NoteWrite& w) {
  // at throws when the key is missing and get throws when the value is not a string, so a bad
  // write never gets as far as a filled NoteWrite.
  w.id = j.at("id").get<std::string>();
  w.title = j.at("title").get<std::string>();
  w.content = j.at("content").get<std::string>();
}

void from_json(const nlohmann::json& j, Note& n) {
  n.id = j.value("id", "");
  n.title = j.value("title", "");
  n.content = j.value("content", "");
  // The type of the default decides the type read. A plain 0 would read an int, too narrow for a
  // time such as 1700000000000.
  n.rev = j.value("rev", int64_t{0});
  n.created_at = j.value("createdAt", int64_t{0});
  n.updated_at = j.value("updatedAt", int64_t{0});
  auto it = j.find("deletedAt");
  if (it != j.end() && !it->is_null()) {
    n.deleted_at = it->get<int64_t>();
  } else {
    // Clears what a reused Note may still hold; both a missing key and an explicit null end here.
    n.deleted_at.reset();
  }
}

void to_json(nlohmann::json& j, const Snapshot& s) {
  j = nlohmann::json{
      {"id", s.id}, {"content", s.content}, {"savedAt", s.saved_at}, {"deleted", s.deleted}};
}

void from_json(const nlohmann::json& j, Snapshot& s) {
  s.id = j.value("id", "");
  s.content = j.value("content", "");
  s.saved_at = j.value("savedAt", int64_t{0});
  s.deleted = j.value("deleted", false);
}

void to_json(nlohmann::json& j, const Deletion& d) {
  j = nlohmann::json{{"id", d.id}, {"deleteBaseRev", d.delete_base_rev}};
}

void from_json(const nlohmann::json& j, Deletion& d) {
  d.id = j.value("id", "");
  d.delete_base_rev = j.value("deleteBaseRev", int64_t{0});
}

}  // namespace zq
