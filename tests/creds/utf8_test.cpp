/*
 * Checks the UTF-8 validator with well-formed text at the edges of the permitted ranges and with
 * malformed byte sequences.
 */
#include "platform/secrets/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quenbar::secrets {
namespace {

using namespace std::string_literals;

// The "s" suffix keeps the full length of a literal, so "a\0b" is tested as three bytes. Empty
// text counts as valid.
TEST(IsUtf8, AcceptsWellFormedTextUpToTheLimits) {
  for (const std::string& text :
       {""s, "plain"s, "a\0b"s, "\xc3\xbc"s, "\xe2\x82\xac"s, "\xf0\x9f\x98\x80"s,
        "\xed\x9f\xbf"s /* U+D7FF */, "\xee\x80\x80"s /* U+E000 */, "\xef\xbf\xbf"s /* U+FFFF */,
        "\xf4\x8f\xbf\xbf"s /* U+10FFFF */}) {
    EXPECT_TRUE(is_utf8(text)) << ::testing::PrintToString(text);
  }
}

// Includes sequences cut off at the end of the text.
TEST(IsUtf8, RefusesMalformedSequences) {
  for (const std::string& text :
       {"\xff"s, "\x80"s, "ok\xc3"s, "\xe2\x82"s, "\xe2\x28\xa1"s, "\xc0\xaf"s, "\xc1\xbf"s,
        "\xe0\x80\xaf"s, "\xf0\x80\x80\xaf"s, "\xed\xa0\x80"s /* surrogate */,
        "\xf4\x90\x80\x80"s /* above U+10FFFF */, "\xf5\x80\x80\x80"s, "\xf0\x9f\x98"s}) {
    EXPECT_FALSE(is_utf8(text)) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace quenbar::secrets
