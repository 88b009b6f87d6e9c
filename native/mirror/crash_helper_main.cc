// Opens a mirror folder for the local scope over notes.sqlite in a data
// folder, as the application does on "Mirror.Set", then exits. The crash
// test kills it part-way through the first export.
//
//   mirror_crash_helper DATA_DIR FOLDER

#include <cstdio>

#include "mirror/mirror.h"
#include "vault/notes_db.h"
#include "vault/vault.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mirror_crash_helper DATA_DIR FOLDER\n");
    return 2;
  }
  auto db = zq::OpenDb(std::string(argv[1]) + "/notes.sqlite");
  if (!db) {
    std::fprintf(stderr, "%s\n", db.message().c_str());
    return 1;
  }
  zq::Vault vault(db.value());
  zq::Mirror::Options options;
  options.interval = std::chrono::hours(1);
  zq::Mirror mirror(vault, nullptr, nullptr, options);
  auto set = mirror.Set("", argv[2]);
  if (!set) {
    std::fprintf(stderr, "%s\n", set.message().c_str());
    return 1;
  }
  std::puts("mirrored");
  return 0;
}
