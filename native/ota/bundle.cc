/*
 * Turns a zip archive held in memory into a read-only tree whose files are fetched by path. Open
 * checks every entry before a tree exists, and a single bad one refuses the whole bundle. Read
 * finds the path in the map built there and unpacks the entry under mu_, because all reads share
 * one zip handle. The tree keeps both the handle and the bytes it borrows.
 */
#include "ota/bundle.h"

#include <sys/stat.h>

#include <cctype>

namespace zq::ota {
namespace {

constexpr std::string_view kInvalidEntry = "invalid bundle entry";

bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      extra = 1, code = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2, code = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3, code = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of the
    // text is refused.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      // Each following byte adds six bits: 0xC3 0xA9 starts as 3 and becomes 0xE9.
      code = (code << 6) | (d & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin is indexed by the number of following bytes. 0xC0 0x80 decodes to 0, below the 0x80
    // that a two-byte form must reach.
    if (code < kMin[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}

// A regular file by the entry's recorded attributes. Unix attributes carry
// the file type; other systems mark directories with the MS-DOS bit.
bool IsRegularFile(zip_t* zip, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return false;
  if (system == ZIP_OPSYS_UNIX) {
    mode_t mode = attributes >> 16;
    // The mode sits in the upper 16 bits. Entries with no type recorded pass as files; links,
    // directories and devices do not.
    return (mode & S_IFMT) == 0 || (mode & S_IFMT) == S_IFREG;
  }
  return (attributes & 0x10) == 0;
}

std::string ZipErrorText(zip_error_t* error) {
  // Copied into a string, so the text outlives the zip_error_fini that callers run next.
  std::string text = zip_error_strerror(error);
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool IsBundlePath(std::string_view name) {
  if (name.empty() || !IsUtf8(name)) return false;
  size_t start = 0;
  while (true) {
    size_t end = name.find('/', start);
    std::string_view element =
        name.substr(start, end == std::string_view::npos ? end : end - start);
    // A name ending in "/", as zip directory entries have, yields an empty last element and is
    // refused.
    if (element.empty() || element == "." || element == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return false;
  }
  return true;
}

ArchiveTree::ArchiveTree(std::shared_ptr<const std::string> archive, zip_t* zip,
                         std::map<std::string, Entry, std::less<>> entries)
    : archive_(std::move(archive)), entries_(std::move(entries)), zip_(zip) {}

ArchiveTree::~ArchiveTree() {
  // Runs before the members are destroyed, so the archive bytes are still there while the handle
  // closes.
  zip_discard(zip_);
}

Result<std::shared_ptr<ArchiveTree>> ArchiveTree::Open(std::shared_ptr<const std::string> archive) {
  zip_error_t error;
  zip_error_init(&error);
  // The source borrows the bytes; the tree keeps them alive as long as zip.
  zip_source_t* source = zip_source_buffer_create(archive->data(), archive->size(), 0, &error);
  if (source == nullptr) {
    std::string text = ZipErrorText(&error);
    zip_error_fini(&error);
    return Error{text};
  }
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (zip == nullptr) {
    // A failed open leaves the source with the caller, so it is freed here.
    zip_source_free(source);
    std::string text = ZipErrorText(&error);
    zip_error_fini(&error);
    return Error{text};
  }
  zip_error_fini(&error);
  // From here the handle owns the source; discarding it frees both.
  std::unique_ptr<zip_t, decltype(&zip_discard)> owned(zip, zip_discard);

  zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0 || uint64_t(count) > kEntryLimit) return Error{std::string(kInvalidEntry)};
  std::map<std::string, Entry, std::less<>> entries;
  uint64_t unpacked = 0;
  for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Raw names: the bytes exactly as stored, checked as UTF-8 here rather
    // than converted from a guessed code page.
    if (zip_stat_index(zip, i, ZIP_FL_ENC_RAW, &stat) != 0) {
      return Error{ZipErrorText(zip_get_error(zip))};
    }
    if (!(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) {
      return Error{std::string(kInvalidEntry)};
    }
    std::string_view name(stat.name);
    bool encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != 0;
    // unpacked never passes the limit, so the subtraction cannot wrap. With a limit of 100 and 60
    // used, an entry of 50 exceeds the remaining 40 and is refused; adding first could overflow.
    if (!IsBundlePath(name) || !IsRegularFile(zip, i) || encrypted ||
        stat.size > kUnpackedLimit - unpacked || entries.contains(name)) {
      return Error{std::string(kInvalidEntry)};
    }
    unpacked += stat.size;
    entries.emplace(std::string(name), Entry{i, stat.size});
  }
  if (!entries.contains("index.html")) return Error{"bundle has no index.html"};
  // The tree's destructor discards the handle from now on, so the guard must let go of it.
  owned.release();
  return std::shared_ptr<ArchiveTree>(new ArchiveTree(std::move(archive), zip, std::move(entries)));
}

// Returns nullopt for an unknown path and for an entry that fails to unpack alike.
std::optional<std::string> ArchiveTree::Read(std::string_view path) const {
  auto found = entries_.find(path);
  if (found == entries_.end()) return std::nullopt;
  const Entry& entry = found->second;
  std::string out(entry.size, '\0');
  // Held until the entry is closed again, since the handle is not made for concurrent use.
  MutexLock lock(mu_);
  zip_file_t* file = zip_fopen_index(zip_, entry.index, 0);
  if (file == nullptr) return std::nullopt;
  uint64_t done = 0;
  bool ok = true;
  while (done < entry.size) {
    zip_int64_t n = zip_fread(file, out.data() + done, entry.size - done);
    // Zero here means the data ended before its declared size; failing avoids returning a
    // zero-padded tail.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += uint64_t(n);
  }
  // The entry must end where its declared size says; reading on to the end
  // also makes the reader check its CRC.
  char extra;
  if (ok && zip_fread(file, &extra, 1) != 0) ok = false;
  zip_fclose(file);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace zq::ota
