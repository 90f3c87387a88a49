#include "platform/base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenbar::platform {
namespace {

using namespace std::string_literals;

TEST(IsUtf8, AcceptsWellFormedTextUpToTheLimits) {
  for (const std::string& text :
       {""s, "plain"s, "a\0b"s, "\xc3\xbc"s, "\xe2\x82\xac"s, "\xf0\x9f\x98\x80"s,
        "\xed\x9f\xbf"s /* U+D7FF */, "\xee\x80\x80"s /* U+E000 */, "\xef\xbf\xbf"s /* U+FFFF */,
        "\xf4\x8f\xbf\xbf"s /* U+10FFFF */}) {
    EXPECT_TRUE(is_utf8(text)) << ::testing::PrintToString(text);
  }
}

TEST(IsUtf8, RefusesMalformedSequences) {
  for (const std::string& text :
       {"\xff"s, "\x80"s, "ok\xc3"s, "\xe2\x82"s, "\xe2\x28\xa1"s, "\xc0\xaf"s, "\xc1\xbf"s,
        "\xe0\x80\xaf"s, "\xf0\x80\x80\xaf"s, "\xed\xa0\x80"s /* surrogate */,
        "\xf4\x90\x80\x80"s /* above U+10FFFF */, "\xf5\x80\x80\x80"s, "\xf0\x9f\x98"s}) {
    EXPECT_FALSE(is_utf8(text)) << ::testing::PrintToString(text);
  }
}

TEST(ToValidUtf8, ReplacesEachMaximalSubpartOnce) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string r = "\xef\xbf\xbd";
  for (const Case& c : std::vector<Case>{
           {"plain \xc3\xbc", "plain \xc3\xbc"},
           {"a\xff"
            "b",
            "a" + r + "b"},
           {"\xe2\x82", r},              // a cut-off sequence is one subpart
           {"\xe2\x82x", r + "x"},       // ... also before a valid byte
           {"\xc0\xaf", r + r},          // an overlong lead is refused byte by byte
           {"\xed\xa0\x80", r + r + r},  // a surrogate: its second byte is out of range
           {"\xf0\x9f\x98", r},          // an emoji without its last byte
           {"Musik/\xe4rger.mp3", "Musik/" + r + "rger.mp3"},  // Latin-1 "ä"
           {std::string("a\0b", 3), std::string("a\0b", 3)},
       }) {
    const std::string text = to_valid_utf8(c.bytes);
    EXPECT_EQ(text, c.text) << ::testing::PrintToString(c.bytes);
    EXPECT_TRUE(is_utf8(text));
  }
}

}  // namespace
}  // namespace quenbar::platform
