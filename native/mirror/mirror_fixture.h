/*
 * Wires a Mirror to a vault and a FaultyFileSystem and records what it reports: log lines, emitted
 * note ids and dialog requests. Vault writes reach the mirror through the SetOnChange hook, while
 * folder edits are picked up when a test calls Scan(). The callbacks append under mu_, and Logs()
 * and Emitted() return copies taken under the same lock, so a test can read them while another
 * thread is reporting.
 */
#pragma once

// A Mirror over a real vault and a real temporary folder, with the scans
// driven by the test (the period is an hour unless asked otherwise).

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "mirror/mirror.h"
#include "mirror/naming.h"
#include "mirror/test_util.h"
#include "vault/note_id.h"

namespace zq::testing {

class MirrorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    mirror_ = Make(std::chrono::hours(1));
    vault().SetOnChange([this](const std::string& scope, const std::string& id,
                               const std::string& content, bool deleted) {
      // The hook looks at mirror_ on every call instead of capturing the instance, so it serves
      // the new mirror after Restart().
      if (mirror_) mirror_->OnVaultChange(scope, id, content, deleted);
    });
  }
  void TearDown() override {
    if (mirror_) mirror_->Close();
    // The hook captures this, so it has to be gone before the fixture's members are destroyed.
    vault().SetOnChange(nullptr);
  }

  std::unique_ptr<Mirror> Make(std::chrono::milliseconds interval) {
    Mirror::Options options;
    options.interval = interval;
    options.fs = &fs_;
    options.log = [this](std::string_view line) {
      std::lock_guard guard(mu_);
      logs_.emplace_back(line);
    };
    return std::make_unique<Mirror>(
        vault(),
        [this](const std::string& scope, const std::vector<std::string>& ids) {
          std::lock_guard guard(mu_);
          emitted_.push_back({scope, ids});
        },
        [this](const std::string& title, const std::string& start) {
          std::lock_guard guard(mu_);
          dialogs_.push_back(title + " @" + start);
          // No dialog opens; the test sets answer_ beforehand to a path, to nothing for a
          // cancelled dialog, or to an error.
          return answer_;
        },
        options);
  }

  /// Restarts the mirror as a new run of the application would.
  void Restart() {
    // The old instance is closed first, so two mirrors never work on the folder at once. The vault
    // and the folder stay as they are.
    mirror_->Close();
    mirror_ = Make(std::chrono::hours(1));
  }

  Vault& vault() { return vault_fixture_.vault(); }

  std::string NewNote(const std::string& content) {
    std::string id = NewNoteId();
    EXPECT_TRUE(vault().Write(scope_, id, ExtractTitle(content), content, false).ok());
    return id;
  }

  std::optional<Note> Read(const std::string& id) {
    auto r = vault().Read(scope_, id);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : std::nullopt;
  }

  size_t LiveNotes() {
    auto r = vault().List(scope_);
    return r.ok() ? r.value().size() : 0;
  }

  std::vector<std::string> Scan() { return mirror_->ScanNow(scope_); }

  IndexMap Index() {
    // An index that does not decode gives an empty map, the same result as an index without
    // entries.
    auto decoded = DecodeIndex(ReadText(dir_.File(".zelva/index.json")));
    return decoded.ok() ? decoded.value() : IndexMap{};
  }

  std::vector<std::string> Logs() {
    std::lock_guard guard(mu_);
    return logs_;
  }
  bool Logged(const std::string& text) {
    for (const auto& line : Logs()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::vector<std::string>> Emitted() {
    std::lock_guard guard(mu_);
    std::vector<std::vector<std::string>> out;
    for (const auto& [scope, ids] : emitted_) out.push_back(ids);
    return out;
  }

  std::vector<std::string> HistoryOf(const std::string& id) {
    std::vector<std::string> out;
    auto h = vault().History(scope_);
    if (h.ok()) {
      for (const auto& s : h.value()) {
        if (s.id == id) out.push_back(s.content);
      }
    }
    return out;
  }

  const std::string scope_ = "";
  TempDir data_;
  TempDir dir_;
  // Initialized from data_, which must therefore stay declared above it.
  VaultFixture vault_fixture_{data_.path()};
  FaultyFileSystem fs_;
  std::mutex mu_;
  std::vector<std::string> logs_;
  std::vector<std::pair<std::string, std::vector<std::string>>> emitted_;
  std::vector<std::string> dialogs_;
  Result<std::optional<std::string>> answer_ = std::optional<std::string>();
  // Declared last and so destroyed first, while the vault and fs_ it was given still exist.
  std::unique_ptr<Mirror> mirror_;
};

}  // namespace zq::testing
