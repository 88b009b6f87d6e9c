#include "ota/publisher.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ota/bundle.h"
#include "ota/digest.h"
#include "ota/signature.h"

namespace zq::ota {
namespace fs = std::filesystem;
namespace {

// Fixed entry times keep the archive, and so its digest, reproducible.
constexpr time_t kEntryTime = 1704067200;  // 2024-01-01

bool InsideGitWorkTree(fs::path dir) {
  std::error_code ec;
  dir = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  for (fs::path at = dir; !at.empty(); at = at.parent_path()) {
    if (fs::exists(at / ".git", ec)) return true;
    if (at == at.parent_path()) break;
  }
  return false;
}

Result<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot read " + path.string()};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Status WriteAtomically(const fs::path& path, const std::string& bytes) {
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      return Error{"cannot write " + path.string()};
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return Error{"cannot write " + path.string()};
  }
  return {};
}

}  // namespace

KeyPair GenerateKeyPair() {
  if (sodium_init() < 0) return {};
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  KeyPair pair;
  pair.seed.assign(reinterpret_cast<char*>(sk), crypto_sign_SEEDBYTES);
  pair.public_key = EncodeBase64(std::string(reinterpret_cast<char*>(pk), sizeof pk));
  sodium_memzero(sk, sizeof sk);
  return pair;
}

Result<std::string> PublicKeyOf(const std::string& seed) {
  if (sodium_init() < 0 || seed.size() != crypto_sign_SEEDBYTES) {
    return Error{"private key must be 32 bytes"};
  }
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data()));
  sodium_memzero(sk, sizeof sk);
  return EncodeBase64(std::string(reinterpret_cast<char*>(pk), sizeof pk));
}

Status WritePrivateKey(const fs::path& path, const std::string& seed) {
  fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (InsideGitWorkTree(parent)) {
    return Error{"refusing to write a private key inside a git work tree: " + parent.string()};
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error{"cannot create " + path.string() + " (it must not exist yet)"};
  std::string line = EncodeBase64(seed) + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  sodium_memzero(line.data(), line.size());
  if (!ok) {
    ::unlink(path.c_str());
    return Error{"cannot write " + path.string()};
  }
  return {};
}

Result<std::string> ReadPrivateKey(const fs::path& path) {
  auto text = ReadFile(path);
  if (!text) return text.error();
  std::string line = text.value().substr(0, text.value().find_first_of("\r\n"));
  auto seed = DecodeBase64(line);
  sodium_memzero(text.value().data(), text.value().size());
  if (!seed || seed->size() != crypto_sign_SEEDBYTES) {
    return Error{"private key file must hold 32 bytes in Base64"};
  }
  return std::move(*seed);
}

std::string SignManifest(const std::string& seed, const std::string& app_id,
                         const std::string& target, int64_t sequence, const std::string& sha256) {
  Manifest manifest{target, sequence, sha256, ""};
  std::string message = manifest.Message(app_id);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data()));
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), sk);
  sodium_memzero(sk, sizeof sk);
  nlohmann::json json{{"target", target},
                      {"sequence", sequence},
                      {"sha256", sha256},
                      {"signature", EncodeBase64(std::string(reinterpret_cast<char*>(signature),
                                                             sizeof signature))}};
  return json.dump();
}

Result<std::string> BuildBundle(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) continue;
    std::string name = fs::relative(it->path(), dir, ec).generic_string();
    if (!fs::is_regular_file(status) || !IsBundlePath(name)) {
      return Error{"cannot bundle " + it->path().string() + ": not a plain file"};
    }
    names.push_back(name);
  }
  if (ec) return Error{"cannot read " + dir.string() + ": " + ec.message()};
  std::sort(names.begin(), names.end());
  if (!std::binary_search(names.begin(), names.end(), std::string("index.html"))) {
    return Error{"the page build has no index.html"};
  }
  if (names.size() > kEntryLimit) return Error{"the page build has too many files"};

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (out == nullptr) return Error{"cannot start a bundle"};
  zip_source_keep(out);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(out, zip_source_free);
  zip_t* zip = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  if (zip == nullptr) return Error{"cannot start a bundle"};
  for (const std::string& name : names) {
    auto bytes = ReadFile(dir / name);
    if (!bytes) {
      zip_discard(zip);
      return bytes.error();
    }
    void* copy = malloc(bytes.value().size() + 1);
    memcpy(copy, bytes.value().data(), bytes.value().size());
    zip_source_t* source = zip_source_buffer(zip, copy, bytes.value().size(), 1);
    zip_int64_t index = source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      zip_discard(zip);
      return Error{"cannot add " + name + " to the bundle"};
    }
    zip_file_set_mtime(zip, zip_uint64_t(index), kEntryTime, 0);
    zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                     zip_uint32_t(S_IFREG | 0644) << 16);
  }
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    return Error{"cannot finish the bundle"};
  }
  if (zip_source_open(out) != 0) return Error{"cannot read the bundle"};
  zip_source_seek(out, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(out);
  zip_source_seek(out, 0, SEEK_SET);
  std::string archive(size_t(std::max<zip_int64_t>(size, 0)), '\0');
  zip_int64_t read = zip_source_read(out, archive.data(), archive.size());
  zip_source_close(out);
  if (size < 0 || read != size) return Error{"cannot read the bundle"};
  if (archive.size() > kArchiveLimit) return Error{"the bundle is larger than 16 MiB"};
  return archive;
}

std::vector<std::string> PageAssets(const std::string& index_html) {
  std::vector<std::string> assets;
  static const std::regex kTag("<(script|link)\\b[^>]*>", std::regex::icase);
  static const std::regex kModule("type=\"module\"", std::regex::icase);
  static const std::regex kStyle("rel=\"stylesheet\"", std::regex::icase);
  // "./assets/a.js", "/assets/a.js" and "assets/a.js" all name one file.
  static const std::regex kSrc("\\b(src|href)=\"(?:\\./|/)?([^\"]+)\"", std::regex::icase);
  for (std::sregex_iterator it(index_html.begin(), index_html.end(), kTag), end; it != end; ++it) {
    std::string tag = it->str();
    bool script = (*it)[1].str().size() == 6;
    if (!(script ? std::regex_search(tag, kModule) : std::regex_search(tag, kStyle))) continue;
    std::smatch src;
    if (std::regex_search(tag, src, kSrc)) assets.push_back(src[2].str());
  }
  return assets;
}

Result<std::string> Publish(const PublishOptions& options) {
  if (options.targets.empty()) return Error{"name at least one target"};
  if (options.sequence <= 0) return Error{"the sequence must be above 0"};
  fs::path updates = options.releases / "updates";
  for (const std::string& target : options.targets) {
    // Targets become file names and URL paths.
    static const std::regex kTarget("[0-9A-Za-z][0-9A-Za-z._+-]{0,63}");
    if (!std::regex_match(target, kTarget) || target.find("..") != std::string::npos) {
      return Error{"invalid target " + target};
    }
    if (auto old = ReadFile(updates / (target + ".json")); old) {
      auto manifest = ParseManifest(old.value());
      if (manifest && manifest->sequence >= options.sequence) {
        return Error{"sequence " + std::to_string(options.sequence) +
                     " is not above the published " + std::to_string(manifest->sequence) + " of " +
                     target};
      }
    }
  }
  auto archive = BuildBundle(options.page);
  if (!archive) return archive.error();
  auto index = ReadFile(options.page / "index.html");
  if (!index) return index.error();
  std::string sha256 = Digest(archive.value());
  std::error_code ec;
  fs::create_directories(updates, ec);
  if (ec) return Error{"cannot create " + updates.string()};
  if (auto wrote = WriteAtomically(updates / (sha256 + ".zip"), archive.value()); !wrote) {
    return wrote.error();
  }
  for (const std::string& target : options.targets) {
    std::string manifest =
        SignManifest(options.seed, options.app_id, target, options.sequence, sha256);
    if (auto wrote = WriteAtomically(updates / (target + ".json"), manifest); !wrote) {
      return wrote.error();
    }
  }
  nlohmann::json info{{"targets", options.targets},
                      {"assets", PageAssets(index.value())},
                      {"changes", options.changes}};
  if (auto wrote = WriteAtomically(options.releases / "release.json", info.dump(2) + "\n");
      !wrote) {
    return wrote.error();
  }
  return sha256;
}

}  // namespace zq::ota
