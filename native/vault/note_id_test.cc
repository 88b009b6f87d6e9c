/*
 * Checks the identifier functions at three levels: shared vectors fix the exact output of the
 * mapping, small tables probe the edges of the pattern, the embedded time and the scope syntax,
 * and randomised runs test general properties. Several tests read the time back from the first
 * twelve hex digits of the text, joining characters 0 to 7 and 9 to 12 around the first dash.
 */
#include "vault/note_id.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "vault/clock.h"

namespace zq {
namespace {

TEST(NoteID, GoldenVectorsShared) {
  std::ifstream in(ZQ_VAULT_TESTDATA "/legacy_note_ids.json");
  ASSERT_TRUE(in) << "cannot read legacy_note_ids.json";
  auto vectors = nlohmann::json::parse(in);
  // Guards against a truncated vector file, with which the loop would pass while checking little
  // or nothing.
  ASSERT_GE(vectors.size(), 12u);
  for (const auto& v : vectors) {
    std::string scope = v.at("scope"), legacy = v.at("legacy"), want = v.at("id");
    auto got = MigrateNoteId(scope, legacy);
    ASSERT_TRUE(got) << legacy << ": " << got.message();
    EXPECT_EQ(got.value(), want) << "scope " << scope << " legacy " << legacy;
    EXPECT_TRUE(IsNoteId(got.value())) << got.value();
    // Feeding the result back in must change nothing, since an identifier that is already
    // converted may be passed through the mapping again.
    auto again = MigrateNoteId(scope, got.value());
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value(), got.value()) << "a converted identifier must map to itself";
  }
}

TEST(NoteID, Pattern) {
  struct Case {
    const char* s;
    bool want;
  };
  // Each rejected string breaks a single rule. The one with the moved dash still has 36
  // characters, so it is the check of positions, not of length, that must refuse it.
  const Case cases[] = {
      {"018f3a6b-2c4d-7e5f-8a9b-0c1d2e3f4a5b", true},
      {"018f3a6b-2c4d-7e5f-9a9b-0c1d2e3f4a5b", true},
      {"018f3a6b-2c4d-7e5f-aa9b-0c1d2e3f4a5b", true},
      {"018f3a6b-2c4d-7e5f-ba9b-0c1d2e3f4a5b", true},
      {"018f3a6b-2c4d-7e5f-ca9b-0c1d2e3f4a5b", false},  // variant
      {"018f3a6b-2c4d-7e5f-7a9b-0c1d2e3f4a5b", false},
      {"018f3a6b-2c4d-4e5f-8a9b-0c1d2e3f4a5b", false},  // version 4
      {"018F3A6B-2C4D-7E5F-8A9B-0C1D2E3F4A5B", false},  // upper case
      {"018f3a6b-2c4d-7e5f-8a9b-0c1d2e3f4a5", false},   // short
      {"018f3a6b-2c4d-7e5f-8a9b-0c1d2e3f4a5b0", false},
      {"018f3a6b2c4d-7e5f-8a9b-0c1d2e3f4a5b-", false},  // dash moved
      {"018f3a6g-2c4d-7e5f-8a9b-0c1d2e3f4a5b", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNoteId(c.s), c.want) << c.s;
}

TEST(NoteID, LegacyTime) {
  struct Case {
    const char* id;
    int64_t want;
  };
  // The last complete match wins and a later incomplete one changes nothing: the short "17000000"
  // leaves 1700000000004 in place. Fourteen digits fail because the character after the thirteenth
  // is not a dash. In the doubled "(Conflict (Conflict " the first attempt fails, and the scan
  // must move on by one character to find the second.
  const Case cases[] = {
      {"note-1700000000000-a", 1700000000000},
      {"note-1700000000000-", 1700000000000},
      {"note-1700000000000", kDefaultLegacyTime},  // no closing dash
      {" note-1700000000000-a", kDefaultLegacyTime},
      {"note-170000000000a-a", kDefaultLegacyTime},
      {"a (Conflict 1700000000001-1)", 1700000000001},
      {"(Conflict 1700000000001-1)", 1700000000001},
      {"(Conflict 1700000000001-(Conflict 1700000000002-", 1700000000002},
      {"note-1700000000000-(Conflict 1700000000003-", 1700000000003},
      {"(Conflict 1700000000004-x (Conflict 17000000-x", 1700000000004},
      {"(Conflict  1700000000004-", kDefaultLegacyTime},
      {"(Conflict 17000000000045-", kDefaultLegacyTime},
      {"(Conflict (Conflict 1700000000005-", 1700000000005},
      {"", kDefaultLegacyTime},
  };
  for (const auto& c : cases) EXPECT_EQ(LegacyNoteTime(c.id), c.want) << c.id;
}

TEST(NoteID, TimePartAndScopeIndependence) {
  auto local = MigrateNoteId("", "note-1700000000000-abc");
  auto account = MigrateNoteId(R"(:["https://sync.example.com","key"])", "note-1700000000000-abc");
  ASSERT_TRUE(local && account);
  // The time parts agree, so the difference has to come from the hash, which takes in an empty key
  // for the local scope and "key" for the account.
  EXPECT_NE(local.value(), account.value());
  // 1700000000000 = 0x018bcfe56800: the first twelve hex digits.
  EXPECT_EQ(local.value().substr(0, 13), "018bcfe5-6800");
  EXPECT_EQ(account.value().substr(0, 13), "018bcfe5-6800");
  // The origin is not part of the key: only the vault key counts.
  auto other_origin = MigrateNoteId(R"(:["https://elsewhere","key"])", "note-1700000000000-abc");
  ASSERT_TRUE(other_origin);
  EXPECT_EQ(other_origin.value(), account.value());
}

TEST(NoteID, InvalidAccountScope) {
  const char* scopes[] = {
      ":",
      ":[]",
      R"(:["only"])",
      R"(:["a","b","c"])",
      R"(:["origin",""])",
      R"(:["origin",7])",
      R"(:[1,"key"])",
      R"(:{"a":"b"})",
      R"(:"key")",
      R"(:["origin","key"] trailing)",
      R"(:["origin","key")",
  };
  for (const char* scope : scopes) {
    // The identifier must be a legacy one here, because a current one is returned before the scope
    // is parsed.
    auto r = MigrateNoteId(scope, "legacy note");
    ASSERT_FALSE(r) << scope;
    EXPECT_EQ(r.message(), "invalid account scope") << scope;
    // A current identifier is never looked up against the scope.
    auto same = MigrateNoteId(scope, "018f3a6b-2c4d-7e5f-8a9b-0c1d2e3f4a5b");
    ASSERT_TRUE(same) << scope;
  }
}

TEST(NoteID, FormatLayout) {
  // Longer than the 16 bytes the formatter uses, so the last four show whether it stays within its
  // part.
  std::array<uint8_t, 20> r;
  r.fill(0xff);
  // With all bits set, byte 6 becomes 7f and byte 8 becomes bf; with all bits clear, they become
  // 70 and 80. Together the two fills show which bits are forced and which are carried over.
  EXPECT_EQ(FormatNoteId(0x0123456789ab, r), "01234567-89ab-7fff-bfff-ffffffffffff");
  r.fill(0x00);
  EXPECT_EQ(FormatNoteId(0x0123456789ab, r), "01234567-89ab-7000-8000-000000000000");
  EXPECT_EQ(r[0], 0x01) << "the buffer carries the time afterwards";
  EXPECT_EQ(r[16], 0x00) << "bytes past the 16th are left alone";
}

TEST(NoteID, NewIsFreshAndCurrent) {
  std::set<std::string> seen;
  std::mutex mu;
  std::vector<std::thread> threads;
  const int64_t before = SystemMillis();
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; i++) {
        // Made outside the lock so that the four threads really generate at the same time; the
        // mutex protects only the set.
        auto id = NewNoteId();
        std::lock_guard g(mu);
        seen.insert(id);
      }
    });
  }
  for (auto& t : threads) t.join();
  const int64_t after = SystemMillis();
  // Four threads with 500 identifiers each: a smaller set would mean that two of them were equal.
  EXPECT_EQ(seen.size(), 2000u);
  for (const auto& id : seen) {
    ASSERT_TRUE(IsNoteId(id)) << id;
    std::string hex = id.substr(0, 8) + id.substr(9, 4);
    int64_t t = std::stoll(hex, nullptr, 16);
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
  }
}

// Random legacy identifiers built from the pattern's pieces: the result is
// always a valid identifier whose time part is the last embedded time.
TEST(NoteID, RandomLegacyIdsProperty) {
  // Differs on each run and is printed with the failures, so that a failing sequence can be
  // replayed by fixing the seed.
  const uint32_t seed = std::random_device{}();
  std::mt19937 rng(seed);
  const std::string pieces[] = {"note-", "(Conflict ", "-", "1700000000000", "9", "x", "é", " "};
  for (int n = 0; n < 2000; n++) {
    std::string id;
    int64_t want = kDefaultLegacyTime;
    // Between 0 and 7 parts; with none the identifier is empty and the default time is expected.
    int parts = rng() % 8;
    for (int p = 0; p < parts; p++) {
      if (rng() % 3 == 0) {
        // The sum stays between 1000000000000 and 1000999999999, so it has exactly the 13 digits a
        // match needs.
        int64_t t = 1000000000000 + static_cast<int64_t>(rng() % 1000000000);
        // "note-" carries a time only at the very start, so it is chosen only while the identifier
        // is still empty.
        bool start = id.empty() && rng() % 2;
        id += (start ? "note-" : "(Conflict ") + std::to_string(t) + "-";
        want = t;
      } else {
        // Filler that cannot complete a match: no "(" after a digit run ends.
        id += pieces[rng() % 8];
        // The "x" parts a filler prefix from whatever digits come next, so only the branch above
        // can produce a time and want stays right.
        if (id.ends_with("(Conflict ") || id.ends_with("note-")) id += "x";
      }
    }
    auto got = MigrateNoteId("", id);
    ASSERT_TRUE(got) << "seed " << seed << " id " << id;
    ASSERT_TRUE(IsNoteId(got.value())) << "seed " << seed;
    std::string hex = got.value().substr(0, 8) + got.value().substr(9, 4);
    ASSERT_EQ(std::stoll(hex, nullptr, 16), want) << "seed " << seed << " id " << id;
  }
}

}  // namespace
}  // namespace zq
