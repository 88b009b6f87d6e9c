#pragma once

// Test helpers: a hand-made ZIP writer (so tests can make archives no
// well-behaved tool would), a loopback HTTP server, and a signer whose key
// pair is made fresh for every run.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ota/digest.h"
#include "ota/publisher.h"

namespace zq::ota::testing {

// One entry of a stored (uncompressed) ZIP archive.
struct ZipEntry {
  std::string name;
  std::string data;
  uint32_t mode = S_IFREG | 0644;  // Unix mode in the external attributes
  int64_t declared = -1;           // uncompressed size to record; -1: the real one
};

inline void Put16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xff));
  out.push_back(char(v >> 8));
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, uint16_t(v & 0xffff));
  Put16(out, uint16_t(v >> 16));
}

inline std::string MakeZip(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  for (const ZipEntry& e : entries) {
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), e.data.size()));
    uint32_t size = uint32_t(e.data.size());
    uint32_t declared = e.declared < 0 ? size : uint32_t(e.declared);
    uint32_t offset = uint32_t(out.size());
    Put32(out, 0x04034b50);
    Put16(out, 20), Put16(out, 0x0800), Put16(out, 0), Put16(out, 0), Put16(out, 0x21);
    Put32(out, crc), Put32(out, size), Put32(out, declared);
    Put16(out, uint16_t(e.name.size())), Put16(out, 0);
    out += e.name;
    out += e.data;
    Put32(central, 0x02014b50);
    Put16(central, 0x0314), Put16(central, 20), Put16(central, 0x0800), Put16(central, 0);
    Put16(central, 0), Put16(central, 0x21);
    Put32(central, crc), Put32(central, size), Put32(central, declared);
    Put16(central, uint16_t(e.name.size())), Put16(central, 0), Put16(central, 0);
    Put16(central, 0), Put16(central, 0);
    Put32(central, e.mode << 16);
    Put32(central, offset);
    central += e.name;
  }
  uint32_t at = uint32_t(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0), Put16(out, 0);
  Put16(out, uint16_t(entries.size())), Put16(out, uint16_t(entries.size()));
  Put32(out, uint32_t(central.size())), Put32(out, at);
  Put16(out, 0);
  return out;
}

// A page of two files.
inline std::string PageZip(const std::string& marker) {
  return MakeZip({{"index.html", "<!doctype html><title>" + marker + "</title>"},
                  {"assets/app.js", "console.log('" + marker + "')"}});
}

// Answers GET requests on 127.0.0.1 from a table of paths; every other path
// is a 404. Counts the requests per path.
class TestServer {
 public:
  TestServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listener_, 16);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/updates/"; }
  void Put(const std::string& path, std::string body, int status = 200) {
    std::lock_guard lock(mu_);
    files_[path] = {status, std::move(body)};
  }
  int Requests(const std::string& path) {
    std::lock_guard lock(mu_);
    return hits_[path];
  }
  // Holds every answer until Release (to make overlapping calls overlap).
  void Hold() { held_ = true; }
  void Release() { held_ = false; }

 private:
  void Serve() {
    while (!stopping_) {
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
      }
      size_t start = request.find(' ') + 1;
      std::string path = request.substr(start, request.find(' ', start) - start);
      while (held_ && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      int status = 404;
      std::string body;
      {
        std::lock_guard lock(mu_);
        ++hits_[path];
        if (auto it = files_.find(path); it != files_.end()) std::tie(status, body) = it->second;
      }
      std::string head =
          "HTTP/1.1 " + std::to_string(status) +
          " X\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
      std::string all = head + body;
      for (size_t done = 0; done < all.size();) {
        ssize_t n = write(client, all.data() + done, all.size() - done);
        if (n <= 0) break;
        done += size_t(n);
      }
      close(client);
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> held_{false};
  std::mutex mu_;
  std::map<std::string, std::pair<int, std::string>> files_;
  std::map<std::string, int> hits_;
  std::thread thread_;
};

inline constexpr const char* kAppId = "com.example.test";
inline constexpr const char* kTarget = "1.2.3";

// A signer with a key pair of its own for this run.
struct TestSigner {
  KeyPair keys = GenerateKeyPair();
  std::string Manifest(int64_t seq, const std::string& archive,
                       const std::string& target = kTarget) const {
    return SignManifest(keys.seed, kAppId, target, seq, Digest(archive));
  }
};

// A fresh folder, removed with everything in it.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ota-test-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

}  // namespace zq::ota::testing

#include <zip.h>

namespace zq::ota::testing {

// A deflated archive made by libzip: `count` entries of `size` zero bytes
// each plus an index.html, small on the wire and large when unpacked.
inline std::string ZeroZip(int count, size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(out);
  zip_t* zip = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  static const std::string kIndex = "<!doctype html>";
  zip_file_add(zip, "index.html", zip_source_buffer(zip, kIndex.data(), kIndex.size(), 0), 0);
  std::string zeros(size, '\0');
  for (int i = 0; i < count; ++i) {
    std::string name = "zero" + std::to_string(i) + ".bin";
    zip_file_add(zip, name.c_str(), zip_source_buffer(zip, zeros.data(), zeros.size(), 0), 0);
  }
  zip_close(zip);
  zip_source_open(out);
  zip_source_seek(out, 0, SEEK_END);
  zip_int64_t length = zip_source_tell(out);
  zip_source_seek(out, 0, SEEK_SET);
  std::string bytes(size_t(length), '\0');
  zip_source_read(out, bytes.data(), bytes.size());
  zip_source_close(out);
  zip_source_free(out);
  return bytes;
}

}  // namespace zq::ota::testing
