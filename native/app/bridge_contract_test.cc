// The bridge contract, checked from the native side: the calls of
// testdata/bridge_contract.json go through the dispatcher to the real
// services over a vault in a temporary folder, and each reply, read from
// the wire text the page receives, must have the shape the fixture names.
// The page runs the same fixture through its own contract table, so a
// method renamed or an argument moved on either side fails one of the two.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "app/fake_shell.h"
#include "app/native_services.h"

namespace zq {
namespace {

using nlohmann::json;

// Whether a failed reply must carry its error code as "c". Codes present on
// the wire are checked either way; this makes their absence a failure too.
constexpr bool kWireCarriesCode = true;

json LoadFixture() {
  std::ifstream in(std::string(ZQ_APP_TESTDATA) + "/bridge_contract.json");
  return json::parse(in);
}

// The fixture writes "$scope" where its scope goes.
json WithScope(const json& args, const json& scope) {
  json out = json::array();
  for (const auto& a : args) out.push_back(a == "$scope" ? scope : a);
  return out;
}

// What is wrong with `value` as a `kind` of the fixture, or "" when nothing.
std::string Mismatch(const json& records, const std::string& kind, const json& value) {
  if (kind == "null") return value.is_null() ? "" : "expected null";
  if (kind == "string") return value.is_string() ? "" : "expected string";
  if (kind == "boolean") return value.is_boolean() ? "" : "expected boolean";
  if (kind == "integer") return value.is_number_integer() ? "" : "expected integer";
  if (kind == "integer|null") {
    return value.is_null() || value.is_number_integer() ? "" : "expected integer or null";
  }
  if (kind == "strings") {
    if (!value.is_array()) return "expected list";
    for (const auto& e : value) {
      if (!e.is_string()) return "expected list of strings";
    }
    return "";
  }
  if (kind.size() > 2 && kind.front() == '[' && kind.back() == ']') {
    if (!value.is_array()) return "expected list";
    for (size_t i = 0; i < value.size(); ++i) {
      auto inner = Mismatch(records, kind.substr(1, kind.size() - 2), value[i]);
      if (!inner.empty()) return "element " + std::to_string(i + 1) + ": " + inner;
    }
    return "";
  }
  if (!records.contains(kind)) return "the fixture names no record " + kind;
  if (!value.is_object()) return "expected " + kind + " object";
  for (const auto& [key, field] : records.at(kind).items()) {
    std::string field_kind = field;
    const bool optional = field_kind.back() == '?';
    if (optional) field_kind.pop_back();
    if (!value.contains(key)) {
      if (optional) continue;
      return kind + " without \"" + key + "\"";
    }
    auto inner = Mismatch(records, field_kind, value.at(key));
    if (!inner.empty()) return kind + "." + key + ": " + inner;
  }
  return "";
}

// The `has` of a record: every named key holds the named value.
void ExpectHas(const json& expected, const json& actual) {
  for (const auto& [key, value] : expected.items()) {
    EXPECT_EQ(actual.value(key, json()), value) << "key " << key;
  }
}

class BridgeContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zq-bridge-XXXXXX";
    dir_ = mkdtemp(tmpl);
    ASSERT_TRUE(services_.OpenNotes(dir_ + "/notes.sqlite").ok());
    dispatcher_.Bind(services_.CreateVault());
    auto journal = services_.CreateJournal(dir_);
    ASSERT_TRUE(journal.has_value());
    dispatcher_.Bind(std::move(*journal));
  }
  void TearDown() override {
    services_.CloseNotes();
    std::filesystem::remove_all(dir_);
  }

  // The reply as the page's runtime reads it.
  json CallOnTheWire(const std::string& name, const json& args) {
    return json::parse(EncodeReply(dispatcher_.Call(CallContext(), name, args)));
  }

  bool ServiceBound(const std::string& method) {
    auto prefix = method.substr(0, method.find('.') + 1);
    for (const auto& name : dispatcher_.Names()) {
      if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  const json fixture_ = LoadFixture();
  std::string dir_;
  FakeShell shell_;
  NativeServices services_{shell_};
  Dispatcher dispatcher_;
};

TEST_F(BridgeContractTest, CallsAnswerAsTheFixtureSays) {
  const json& records = fixture_.at("records");
  for (const auto& step : fixture_.at("steps")) {
    SCOPED_TRACE(step.at("name").get<std::string>());
    json wire = CallOnTheWire(step.at("call"), WithScope(step.at("args"), fixture_.at("scope")));
    const json& reply = step.at("reply");
    if (reply.contains("error")) {
      ASSERT_TRUE(wire.contains("e")) << wire.dump();
      EXPECT_EQ(wire.at("e"), reply.at("error"));
      if (kWireCarriesCode || wire.contains("c")) {
        EXPECT_EQ(wire.value("c", ""), reply.at("code"));
      }
      continue;
    }
    ASSERT_TRUE(wire.contains("r")) << wire.dump();
    const json& value = wire.at("r");
    EXPECT_EQ(Mismatch(records, reply.at("kind"), value), "") << value.dump();
    if (reply.contains("equals")) {
      EXPECT_EQ(value, reply.at("equals"));
    }
    if (!reply.contains("has")) continue;
    const json& has = reply.at("has");
    if (!has.is_array()) {
      ExpectHas(has, value);
      continue;
    }
    ASSERT_EQ(value.size(), has.size()) << value.dump();
    for (size_t i = 0; i < has.size(); ++i) ExpectHas(has[i], value[i]);
  }
}

// A name bound natively but missing from the contract, or the other way
// round for a service this build binds, is a rename on one side.
TEST_F(BridgeContractTest, BoundNamesAreTheContractsNames) {
  const json& methods = fixture_.at("methods");
  auto names = dispatcher_.Names();
  const std::set<std::string> bound(names.begin(), names.end());
  for (const auto& name : bound) {
    EXPECT_TRUE(methods.contains(name)) << name << " is not in the contract";
  }
  for (const auto& [name, kinds] : methods.items()) {
    if (!ServiceBound(name)) continue;
    EXPECT_TRUE(bound.contains(name)) << name << " is not bound";
  }
}

// Every parameter is decoded at the position and of the kind the contract
// gives it: a value of another kind there is refused as that argument.
TEST_F(BridgeContractTest, ArgumentsDecodeInTheContractsOrder) {
  struct Kind {
    json zero;
    json wrong;
    std::string expected;
  };
  const std::map<std::string, Kind> kinds = {
      {"string", {"", 1, "expected string, got number"}},
      {"integer", {0, "1", "expected integer, got string"}},
      {"boolean", {false, "true", "expected boolean, got string"}},
      {"strings", {json::array(), "a", "expected list, got string"}},
      {"[NoteWrite]", {json::array(), "a", "expected list, got string"}},
  };
  for (const auto& [name, params] : fixture_.at("methods").items()) {
    if (!ServiceBound(name)) continue;
    for (size_t at = 0; at < params.size(); ++at) {
      SCOPED_TRACE(name + " argument " + std::to_string(at + 1));
      json args = json::array();
      for (size_t i = 0; i < params.size(); ++i) {
        const Kind& kind = kinds.at(params[i]);
        args.push_back(i == at ? kind.wrong : kind.zero);
      }
      json wire = CallOnTheWire(name, args);
      EXPECT_EQ(wire.value("e", ""), "cannot decode argument " + std::to_string(at + 1) + ": " +
                                         kinds.at(params[at]).expected);
    }
  }
}

}  // namespace
}  // namespace zq
