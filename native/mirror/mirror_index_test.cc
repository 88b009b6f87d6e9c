/*
 * Pins the exact bytes EncodeIndex writes and the inputs DecodeIndex accepts or refuses.
 */
#include "mirror/mirror_index.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

constexpr const char* kA = "01890a5d-ac96-774b-bcce-b302099a8057";
constexpr const char* kB = "01890a5d-ac96-774b-bcce-b302099a8058";

TEST(MirrorIndex, IsWrittenByteForByte) {
  EXPECT_EQ(EncodeIndex({}), "{}\n");
  // Listed out of order on purpose: the output must follow byte values, S (0x53), Z (0x5A), b
  // (0x62), q (0x71) and then 0xC3, so capitals precede small letters and the non-ASCII name comes
  // last, unescaped.
  IndexMap ids{{"b.md", kA},
               {"Sub/<A & B>.md", kB},
               {"Z.md", kA},
               {"\xC3\xA9.md", kB},
               {"q\"uote\\.md", kA}};
  EXPECT_EQ(EncodeIndex(ids),
            std::string("{\n") +                                               //
                "  \"Sub/\\u003cA \\u0026 B\\u003e.md\": \"" + kB + "\",\n" +  //
                "  \"Z.md\": \"" + kA + "\",\n" +                              //
                "  \"b.md\": \"" + kA + "\",\n" +                              //
                "  \"q\\\"uote\\\\.md\": \"" + kA + "\",\n" +                  //
                "  \"\xC3\xA9.md\": \"" + kB + "\"\n" +                        //
                "}\n");
}

TEST(MirrorIndex, ReadsAnyObjectOfStrings) {
  auto compact = DecodeIndex(std::string("{\"a.md\":\"") + kA + "\"}");
  ASSERT_TRUE(compact.ok());
  EXPECT_EQ(compact.value(), (IndexMap{{"a.md", kA}}));
  // An escaped key must come back as the plain character, or paths would not match the files on
  // disk.
  auto escaped = DecodeIndex(std::string("{ \"\\u003c.md\" : \"") + kB + "\" }");
  ASSERT_TRUE(escaped.ok());
  EXPECT_EQ(escaped.value(), (IndexMap{{"<.md", kB}}));
  EXPECT_TRUE(DecodeIndex("{}").ok());

  // The first five are valid JSON of the wrong shape; the last two do not parse. Both kinds must
  // give the same message.
  for (const char* bad : {"null", "[]", "\"a\"", "{\"a.md\": 1}", "{\"a.md\": null}", "{", ""}) {
    auto decoded = DecodeIndex(bad);
    ASSERT_FALSE(decoded.ok()) << bad;
    EXPECT_EQ(decoded.message(), "invalid .zelva/index.json") << bad;
  }
}

}  // namespace
}  // namespace zq
