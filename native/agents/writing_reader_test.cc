/*
 * Feeds hand-written output to the reader in chosen pieces and compares the returned text or
 * error, and where it matters the progress texts seen on the way. Read makes the calls in order:
 * Feed for a piece, then a look at the progress, and Finish after the last piece. The final test
 * is about FinalText, which trims line ends and refuses unusable text, two things the reader
 * leaves undone.
 */
#include "agents/writing_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/final_text.h"

namespace zq {
namespace {

using Dialect = WritingReader::Dialect;

struct Reading {
  std::string text;  // Finish's text, or its error
  bool ok = false;
  std::vector<std::string> progress;  // every text a progress call carried
};

// Feeds the pieces one by one, noting each progress change.
Reading Read(Dialect dialect, const std::vector<std::string>& pieces, WritingLimits limits = {}) {
  WritingReader reader(dialect, limits);
  Reading out;
  for (const auto& piece : pieces) {
    auto fed = reader.Feed(piece);
    // Asked before the failure check, so progress made by a piece that also failed is kept. The
    // view lasts only until the next Feed, hence the copy.
    if (reader.TakeProgress()) out.progress.emplace_back(reader.ProgressText());
    if (!fed) return {fed.message(), false, out.progress};
  }
  auto done = reader.Finish();
  if (!done) return {done.message(), false, out.progress};
  return {done.value(), true, out.progress};
}

std::string Delta(const std::string& text) {
  // The text is put in unescaped, so it must need no JSON escapes. The line feed is an ordinary
  // literal, since in a raw one \n would be two characters.
  return R"({"type":"stream_event","event":{"delta":{"type":"text_delta","text":")" + text +
         R"("}}})"
         "\n";
}

// The result has no line feed, so Finish is what reads it. Its comma and exclamation mark tell it
// apart from the joined deltas.
TEST(WritingReaderTest, ClaudeStreamsDeltasButReturnsTheResultEvent) {
  auto read = Read(Dialect::kClaude,
                   {R"({"type":"system","subtype":"init"})"
                    "\n",
                    Delta("Hel"), Delta("lo"),
                    // A delta of another kind and an unknown event are ignored.
                    R"({"type":"stream_event","event":{"delta":{"type":"input_json_delta"}}})"
                    "\n",
                    R"({"type":"stream_event","event":"not an object"})"
                    "\n",
                    Delta(" world"), R"({"type":"result","result":"Hello, world!"})"});
  ASSERT_TRUE(read.ok) << read.text;
  EXPECT_EQ(read.text, "Hello, world!");
  EXPECT_EQ(read.progress, (std::vector<std::string>{"Hel", "Hello", "Hello world"}));
}

// The first line ends in "\r\n" to show that the carriage return is dropped before parsing. The
// reasoning item is completed too, but gives neither text nor progress.
TEST(WritingReaderTest, CodexReturnsTheLastCompletedAgentMessage) {
  auto read = Read(Dialect::kCodex,
                   {R"({"type":"thread.started"})"
                    "\r\n",
                    R"({"type":"item.completed","item":{"type":"reasoning","text":"hmm"}})"
                    "\n",
                    R"({"type":"item.completed","item":{"type":"agent_message","text":"first"}})"
                    "\n",
                    R"({"type":"item.completed","item":{"type":"agent_message","text":"second"}})"
                    "\n"});
  ASSERT_TRUE(read.ok) << read.text;
  EXPECT_EQ(read.text, "second");
  EXPECT_EQ(read.progress, (std::vector<std::string>{"first", "second"}));
}

TEST(WritingReaderTest, LinesMayArriveInAnyPieces) {
  std::string stream = Delta("a") + Delta("b") + R"({"type":"result","result":"ab"})";
  std::vector<std::string> bytes;
  // One byte per piece sends every line through the buffer for cut lines. Progress still changes
  // only twice, at the line feeds that complete the two deltas.
  for (char c : stream) bytes.emplace_back(1, c);
  auto read = Read(Dialect::kClaude, bytes);
  ASSERT_TRUE(read.ok) << read.text;
  EXPECT_EQ(read.text, "ab");
  EXPECT_EQ(read.progress, (std::vector<std::string>{"a", "ab"}));
}

TEST(WritingReaderTest, BrokenOrFailedEventStreamsFail) {
  constexpr const char* kBad = "invalid or failed agent response";
  // An event without a closing line feed gets through Feed and fails in Finish, so both ways to
  // the error are covered.
  struct Case {
    Dialect dialect;
    std::string stream;
    std::string error;
  } cases[] = {
      {Dialect::kClaude, "\n", kBad},  // an empty line
      {Dialect::kCodex, "not json\n", kBad},
      {Dialect::kCodex, "[1,2]\n", kBad},
      {Dialect::kCodex, "null\n", kBad},
      {Dialect::kClaude,
       R"({"type":5})"
       "\n",
       kBad},
      {Dialect::kClaude,
       R"({"type":"result","result":7})"
       "\n",
       kBad},
      {Dialect::kCodex,
       R"({"type":"item.completed","item":"text"})"
       "\n",
       kBad},
      {Dialect::kCodex, R"({"type":"item.completed","item":{"type":"agent_message","text":1}})",
       kBad},
      {Dialect::kClaude, R"({"type":"result","result":"x","is_error":true})", kBad},
      {Dialect::kClaude, R"({"type":"result","is_error":"yes"})", kBad},
      {Dialect::kCodex, R"({"type":"turn.failed"})", kBad},
      // Invalid UTF-8 inside an event line.
      {Dialect::kClaude, "{\"type\":\"result\",\"result\":\"\xff\"}\n", kBad},
      {Dialect::kCodex, std::string(201, 'x'), "agent output line too long"},
      {Dialect::kClaude, Delta(std::string(33, 'x')), "agent output too large"},
      {Dialect::kCodex,
       R"({"type":"item.completed","item":{"type":"agent_message","text":")" +
           std::string(33, 'x') + "\"}}\n",
       "agent output too large"},
      {Dialect::kPlain, std::string(33, 'x'), "agent output too large"},
  };
  // 32 bytes of text and 200 per line, so 33 and 201 are each one too many. The events with 33
  // letters stay well under 200 bytes, which leaves the text limit as the one they break.
  WritingLimits small{32, 200};
  for (const auto& c : cases) {
    auto read = Read(c.dialect, {c.stream}, small);
    EXPECT_FALSE(read.ok) << c.stream;
    EXPECT_EQ(read.text, c.error) << c.stream;
  }
}

TEST(WritingReaderTest, AFailureIsFinal) {
  WritingReader reader(Dialect::kCodex);
  EXPECT_FALSE(reader.Feed("oops\n"));
  // A valid message that would succeed in a new reader; here it gets the old error back.
  auto again = reader.Feed(R"({"type":"item.completed","item":{"type":"agent_message","text":"x"}})"
                           "\n");
  EXPECT_EQ(again.message(), "invalid or failed agent response");
  EXPECT_EQ(reader.Finish().message(), "invalid or failed agent response");
}

TEST(WritingReaderTest, PlainProgressWaitsForACutCharacter) {
  // "é" is C3 A9; the first piece ends between its two bytes.
  auto read = Read(Dialect::kPlain, {"caf\xC3", "\xA9 au lait", "\xFF", "more"});
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.progress, (std::vector<std::string>{"caf\xC3\xA9 au lait"}));
  EXPECT_EQ(read.text, "caf\xC3\xA9 au lait\xFFmore");
}

TEST(FinalTextTest, TrimsLineEndsAndRefusesTextThatIsNotText) {
  EXPECT_EQ(FinalText("Hello\n\n\r").value(), "Hello");
  EXPECT_EQ(FinalText("  indented\nkept\n").value(), "  indented\nkept");
  // The explicit length 3 keeps the NUL inside the string; without it the text would be a valid
  // "a". ED A0 80 would encode the surrogate U+D800, which UTF-8 does not allow.
  for (std::string bad : {std::string(""), std::string("   \n\t\r\n"), std::string("a\xFF"),
                          std::string("a\0b", 3), std::string("\xED\xA0\x80")}) {
    EXPECT_EQ(FinalText(bad).message(), "no valid text returned") << bad;
  }
}

}  // namespace
}  // namespace zq
