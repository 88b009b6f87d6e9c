/*
 * Exercises the dispatcher together with ServiceBinder, from the JSON text a page sends to the
 * reply it gets back. The fixture binds a Sample service whose methods cover the supported
 * signatures, and its Call helper goes through CallText, so parsing, lookup, decoding and the
 * method itself all take part. The cases compare exact error texts and encoded replies, so a
 * change of wording in either layer shows up here.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "app/service_binder.h"

namespace zq {
namespace {

using nlohmann::json;

struct Record {
  std::string id;
  int64_t rev = 0;
};
void to_json(json& j, const Record& r) {
  j = json{{"id", r.id}, {"rev", r.rev}};
}
// Both keys are required: at() throws when a key is missing and get_to throws when the value has
// another type. {"id": 1} therefore fails at the id, and the test below expects this to arrive as
// "unexpected object" instead of an exception.
void from_json(const json& j, Record& r) {
  j.at("id").get_to(r.id);
  j.at("rev").get_to(r.rev);
}

// A service with the shapes of the real ones: results with errors, optional
// results, plain values, a context parameter and no result at all.
class Sample {
 public:
  Result<json> Echo(const std::string& s, int64_t n, bool b, const std::vector<std::string>& l) {
    return json{{"s", s}, {"n", n}, {"b", b}, {"l", l}};
  }
  // An empty id plays the part of a record that is not found: success without a value, which the
  // page sees as null.
  Result<std::optional<Record>> Find(const std::string& id) {
    if (id.empty()) return std::optional<Record>();
    return std::optional<Record>(Record{id, 3});
  }
  Result<Record> Fail(const std::string& text) { return Error{text}; }
  Status Store(const Record& r) {
    stored = r;
    return {};
  }
  bool Supported() const { return true; }
  // The bytes ff and fe occur in no valid UTF-8 text, so the encoder has to replace them. The
  // length 4 is "ok" plus those two bytes.
  std::string Raw() { return std::string("ok\xff\xfe", 4); }
  // The context comes from the dispatcher, so the key is the page's argument 1. The 32-bit
  // parameter is there for the range check: 4294967296 is 2^32 and would become 0 if it were
  // merely truncated.
  Result<json> Run(const CallContext& context, const std::string& key, int32_t small) {
    return json{{"page", context.page()}, {"key", key}, {"small", small}};
  }
  void Nothing() { ++nothing; }

  std::optional<Record> stored;
  int nothing = 0;
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatcher_.Bind(ServiceBinder("Sample", sample_)
                         .Method("Echo", &Sample::Echo)
                         .Method("Find", &Sample::Find)
                         .Method("Fail", &Sample::Fail)
                         .Method("Store", &Sample::Store)
                         .Method("Supported", &Sample::Supported)
                         .Method("Raw", &Sample::Raw)
                         .Method("Run", &Sample::Run)
                         .Method("Nothing", &Sample::Nothing)
                         .Take());
  }

  CallReply Call(std::string_view name, std::string_view args) {
    return dispatcher_.CallText(page_.context(), name, args);
  }

  // Declared before the dispatcher and so destroyed after it: the bound methods act on this
  // object.
  Sample sample_;
  Dispatcher dispatcher_;
  PageSession page_{1, 7};
};

TEST_F(DispatcherTest, DecodesArgumentsWithZeroValuesForMissingOnes) {
  struct Case {
    const char* args;
    json want;
  };
  const Case cases[] = {
      {R"(["a", 5, true, ["x"]])", {{"s", "a"}, {"n", 5}, {"b", true}, {"l", {"x"}}}},
      {R"(["a"])", {{"s", "a"}, {"n", 0}, {"b", false}, {"l", json::array()}}},
      {R"([])", {{"s", ""}, {"n", 0}, {"b", false}, {"l", json::array()}}},
      {R"([null, null, null, null])", {{"s", ""}, {"n", 0}, {"b", false}, {"l", json::array()}}},
      {R"(["a", 5, true, ["x"], "surplus", 9])", {{"s", "a"}, {"n", 5}, {"b", true}, {"l", {"x"}}}},
      // The page's numbers are doubles: whole ones decode as integers.
      {R"(["", 4.0, false, []])", {{"s", ""}, {"n", 4}, {"b", false}, {"l", json::array()}}},
      {R"(["", 9007199254740991])",
       {{"s", ""}, {"n", 9007199254740991LL}, {"b", false}, {"l", json::array()}}},
  };
  for (const auto& c : cases) {
    auto reply = Call("Sample.Echo", c.args);
    ASSERT_TRUE(reply.ok) << c.args << ": " << reply.error;
    EXPECT_EQ(reply.value, c.want) << c.args;
  }
}

TEST_F(DispatcherTest, NamesTheOneBasedPositionOfAnUndecodableArgument) {
  struct Case {
    const char* name;
    const char* args;
    const char* want;
  };
  // Positions inside a list count from one as well: in ["x", 2] the number is element 2. A
  // fraction such as 1.5 is refused, not rounded, although 4.0 is accepted above.
  const Case cases[] = {
      {"Sample.Echo", R"([1])", "cannot decode argument 1: expected string, got number"},
      {"Sample.Echo", R"(["a", "5"])", "cannot decode argument 2: expected integer, got string"},
      {"Sample.Echo", R"(["a", 1.5])", "cannot decode argument 2: expected integer, got number"},
      {"Sample.Echo", R"(["a", 1, "true"])",
       "cannot decode argument 3: expected boolean, got string"},
      {"Sample.Echo", R"(["a", 1, true, ["x", 2]])",
       "cannot decode argument 4: element 2: expected string, got number"},
      {"Sample.Echo", R"(["a", 1, true, {}])",
       "cannot decode argument 4: expected list, got object"},
      {"Sample.Store", R"([{"id": 1}])", "cannot decode argument 1: unexpected object"},
      // The context is not a page argument: positions count from the key.
      {"Sample.Run", R"(["k", 4294967296])", "cannot decode argument 2: integer out of range"},
  };
  for (const auto& c : cases) {
    auto reply = Call(c.name, c.args);
    EXPECT_FALSE(reply.ok) << c.args;
    EXPECT_EQ(reply.error, c.want) << c.args;
    EXPECT_EQ(reply.code, ErrorCode::kInvalidArgument) << c.args;
  }
}

TEST_F(DispatcherTest, ResultsErrorsAndUnknownNames) {
  EXPECT_EQ(Call("Sample.Find", R"(["n1"])").value, json({{"id", "n1"}, {"rev", 3}}));
  EXPECT_EQ(Call("Sample.Find", R"([""])").value, nullptr);
  EXPECT_EQ(Call("Sample.Supported", "[]").value, true);

  // The error text passes through unchanged and any other result is dropped.
  auto failed = Call("Sample.Fail", R"(["expected UUIDv7 note ID"])");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "expected UUIDv7 note ID");
  EXPECT_EQ(failed.code, ErrorCode::kFailed);
  // The JSON library keeps object keys sorted by default, so "c" comes before "e" and the text can
  // be compared as a whole.
  EXPECT_EQ(EncodeReply(failed), R"({"c":"failed","e":"expected UUIDv7 note ID"})");
  // An error without text still fails the call.
  EXPECT_EQ(Call("Sample.Fail", R"([""])").error, "native call failed");

  auto stored = Call("Sample.Store", R"([{"id": "a", "rev": 2}])");
  EXPECT_TRUE(stored.ok);
  EXPECT_EQ(stored.value, nullptr);
  ASSERT_TRUE(sample_.stored);
  EXPECT_EQ(sample_.stored->rev, 2);

  EXPECT_EQ(Call("Sample.Nothing", "[]").value, nullptr);
  EXPECT_EQ(sample_.nothing, 1);

  // In turn: a known service without that method, an unknown service, a name without a dot, an
  // empty name, and an empty service name before the dot. The same error text must answer them
  // all, with the name as it was given.
  for (const char* name : {"Sample.Missing", "Other.Echo", "Sample", "", ".Echo"}) {
    auto reply = Call(name, "[]");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "method " + std::string(name) + " is not bound");
    EXPECT_EQ(EncodeReply(reply),
              R"({"c":"not-bound","e":"method )" + std::string(name) + R"( is not bound"})");
  }
  // The first text does not parse, the second parses to an object instead of a list. They share a
  // code but differ in their message.
  for (const char* args : {"{", R"({"a":1})"}) {
    EXPECT_EQ(Call("Sample.Echo", args).code, ErrorCode::kInvalidArgument) << args;
  }
  EXPECT_EQ(Call("Sample.Echo", "{").error, "malformed call arguments");
  EXPECT_EQ(Call("Sample.Echo", R"({"a":1})").error, "arguments must be a list");
}

TEST_F(DispatcherTest, PassesTheCallingPagesContextFirst) {
  auto reply = Call("Sample.Run", R"(["job", 12])");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value, json({{"page", 7}, {"key", "job"}, {"small", 12}}));

  std::atomic<bool> seen_cancel = false;
  Dispatcher d;
  struct Watcher {
    std::atomic<bool>* seen;
    Status Wait(const CallContext& context) {
      while (!context.cancelled()) std::this_thread::yield();
      *seen = true;
      return Error{"stopped"};
    }
  } watcher{&seen_cancel};
  // A separate dispatcher and session keep the cancellation away from the fixture's page.
  d.Bind(ServiceBinder("W", watcher).Method("Wait", &Watcher::Wait).Take());
  PageSession session(1, 8);
  CallReply result;
  std::thread worker([&] { result = d.CallText(session.context(), "W.Wait", "[]"); });
  // No wait for the worker is needed. A stop request stays set, so the loop ends whether the
  // cancellation comes before the worker takes its context, before Wait begins or while it spins.
  session.Cancel();
  // The worker writes the result, so it may be read only after the join.
  worker.join();
  EXPECT_TRUE(seen_cancel);
  EXPECT_EQ(result.error, "stopped");
}

TEST_F(DispatcherTest, BrokenTextIsMendedInsteadOfFailing) {
  // A lone surrogate from the page reads as U+FFFD.
  auto reply = Call("Sample.Echo", R"(["a\ud800b\udc00c\ud83d\ude00"])");
  ASSERT_TRUE(reply.ok) << reply.error;
  // The literal is split because b and c are hex digits: written in one piece, "\xBDb" would be
  // read as a single escape. Each lone surrogate becomes one U+FFFD, while the proper pair d83d
  // de00 becomes one four-byte character.
  EXPECT_EQ(reply.value["s"],
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xF0\x9F\x98\x80");

  // Invalid UTF-8 in a result is encoded with U+FFFD.
  auto raw = Call("Sample.Raw", "[]");
  ASSERT_TRUE(raw.ok);
  // Each of the two bad bytes gets its own U+FFFD. The cut-off sequence in the error text below
  // gets one, so error texts are mended like results.
  EXPECT_EQ(EncodeReply(raw), "{\"r\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD\"}");
  EXPECT_EQ(EncodeReply(CallReply::Failure("bad \xc3")),
            "{\"c\":\"failed\",\"e\":\"bad \xEF\xBF\xBD\"}");
}

TEST_F(DispatcherTest, ListsBoundNames) {
  auto names = dispatcher_.Names();
  // Counts the methods bound in SetUp; binding another there changes this number.
  EXPECT_EQ(names.size(), 8u);
  EXPECT_EQ(names.front(), "Sample.Echo");
}

}  // namespace
}  // namespace zq
