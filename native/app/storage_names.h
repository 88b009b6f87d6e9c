#pragma once

// The names under which the native side keeps its data: the shell's named
// path of the user-data directory and the files and folders inside it.
// Renaming one moves a user's data, so each is written here only.

#include <string_view>

namespace zq {

// The shell's named path ("userData") of the per-user data directory.
inline constexpr std::string_view kUserDataPath = "userData";

// Inside the user-data directory.
inline constexpr std::string_view kNotesDatabase = "notes.sqlite";
inline constexpr std::string_view kUpdatesDatabase = "updates.sqlite";
inline constexpr std::string_view kAgentsFile = "agents.json";
// The web view's own storage (localStorage, IndexedDB) and its cache below it.
inline constexpr std::string_view kWebDataFolder = "WebKit";
inline constexpr std::string_view kWebCacheFolder = "WebKit/Cache";

}  // namespace zq
