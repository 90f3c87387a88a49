#include "support/form_urlencoded.hpp"

#include <gtest/gtest.h>

namespace quenbar::testing {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(FormUrlencoded, DecodesPairsInOrder) {
  EXPECT_EQ(decode_form_urlencoded("path=%2FFotos%2F%C3%9Cber+uns&mkdir_parents=true"),
            (Pairs{{"path", "/Fotos/Über uns"}, {"mkdir_parents", "true"}}));
  EXPECT_EQ(decode_form_urlencoded("b=2&a=1&b=3"), (Pairs{{"b", "2"}, {"a", "1"}, {"b", "3"}}));
  // Empty items are skipped, a key without "=" has an empty value, "=" in a value stays.
  EXPECT_EQ(decode_form_urlencoded("&k&x=a=b&"), (Pairs{{"k", ""}, {"x", "a=b"}}));
  // Malformed escapes are kept as they are; "%2b" is a plus sign, not a space.
  EXPECT_EQ(decode_form_urlencoded("p=%zz%4%2b"), (Pairs{{"p", "%zz%4+"}}));
}

TEST(FormUrlencoded, Base64DecodingIsStrict) {
  EXPECT_EQ(decode_base64("ZGVtbzpkZW1v"), "demo:demo");
  EXPECT_EQ(decode_base64("YQ=="), "a");
  EXPECT_EQ(decode_base64("YWI="), "ab");
  EXPECT_EQ(decode_base64(""), "");
  for (const char* bad : {"YQ=", "Y===", "YQ==YQ==", "ZGV*bzpk", "YW=j"}) {
    EXPECT_FALSE(decode_base64(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace quenbar::testing
