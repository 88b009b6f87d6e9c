/*
 * Pins down which inputs the signature and manifest code accepts: Base64 text, key and signature
 * lengths, the signed message and the types in the JSON. Signing goes through publisher.h with a
 * fresh key pair, so no key or signature is stored here.
 */
#include "ota/signature.h"

#include <gtest/gtest.h>

#include "ota/manifest.h"
#include "ota/publisher.h"

namespace zq::ota {
namespace {

TEST(Base64, DecodesOnlyStrictStandardText) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  // In "aGk=" the k stands for 36, whose two low bits are zero; l is 37 and sets a bit that
  // belongs to no byte.
  for (const Case& c : std::vector<Case>{{"aGk=", "hi"},
                                         {"aGk", std::nullopt},     // padding missing
                                         {"aGk=\n", std::nullopt},  // trailing white space
                                         {"aG-_", std::nullopt},    // URL alphabet
                                         {"aGl=", std::nullopt},    // non-zero spare bits
                                         {"", ""}}) {
    EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.text;
  }
}

TEST(Signature, IsCheckedOnlyAtItsExactLength) {
  KeyPair pair = GenerateKeyPair();
  PublicKey key = *DecodePublicKey(pair.public_key);
  std::string json = SignManifest(pair.seed, "app", "1.0", 1, std::string(64, 'a'));
  Manifest m = *ParseManifest(json);
  std::string message = m.Message("app");
  std::string raw = *DecodeBase64(m.signature);
  ASSERT_EQ(raw.size(), 64u);
  EXPECT_TRUE(VerifySignature(key, message, m.signature));
  EXPECT_FALSE(VerifySignature(key, message + "\n", m.signature));
  // 63 and 65 bytes are both encoded as valid Base64, so the refusal has to come from the length
  // check.
  EXPECT_FALSE(VerifySignature(key, message, EncodeBase64(raw.substr(0, 63))));
  EXPECT_FALSE(VerifySignature(key, message, EncodeBase64(raw + "x")));
  EXPECT_FALSE(DecodePublicKey(EncodeBase64(std::string(31, 'k'))));
  EXPECT_FALSE(DecodePublicKey(EncodeBase64(std::string(33, 'k'))));
}

TEST(Manifest, MessageIsTheFourLinesWithoutTrailingLineFeed) {
  // The signature is left empty because it is no part of the message it signs.
  Manifest m{"1.2.3", 7, std::string(64, 'f'), ""};
  EXPECT_EQ(m.Message("com.example.app"), "com.example.app\n1.2.3\n7\n" + std::string(64, 'f'));
}

TEST(Manifest, DecodesOnlyTheFourTypedKeys) {
  EXPECT_TRUE(ParseManifest(R"({"target":"1","sequence":2,"sha256":"a","signature":"b"})"));
  // The large sequence is 2^64-1, an integer in JSON but beyond the int64_t range.
  for (const char* bad :
       {R"({"target":1,"sequence":2,"sha256":"a","signature":"b"})",
        R"({"target":"1","sequence":2.5,"sha256":"a","signature":"b"})",
        R"({"target":"1","sequence":"2","sha256":"a","signature":"b"})",
        R"({"target":"1","sequence":18446744073709551615,"sha256":"a","signature":"b"})",
        R"({"target":"1","sha256":"a","signature":"b"})", R"([])", "nul"}) {
    EXPECT_FALSE(ParseManifest(bad)) << bad;
  }
}

}  // namespace
}  // namespace zq::ota
