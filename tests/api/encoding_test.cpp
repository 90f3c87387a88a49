/*
 * Checks Base64 and form encoding against fixed expected texts, including input outside ASCII.
 */
#include "api/encoding.hpp"

#include <gtest/gtest.h>

namespace quenbar::api {
namespace {

// Plain lengths 0 to 4 cover each padding case: one byte left over gives "==", two give "=". The
// last case passes its length 3, as the literal would otherwise end at its zero byte.
TEST(Base64, EncodesWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"anna:geheim", "YW5uYTpnZWhlaW0="},
      {"jürgen:pä\"ss", "asO8cmdlbjpww6Qic3M="},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [plain, encoded] : cases)
    EXPECT_EQ(base64_encode(plain), encoded) << plain;
}

// A blank becomes "+", so a real "+" must become %2B; Ü gives two escapes, one for each UTF-8
// byte.
TEST(FormUrlencode, FollowsTheFormSerializer) {
  const std::pair<std::string, std::string> cases[] = {
      {"/Fotos/Über uns", "%2FFotos%2F%C3%9Cber+uns"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"a+b&c=d%e~f", "a%2Bb%26c%3Dd%25e%7Ef"},
      {"/", "%2F"},
      {"", ""},
  };
  for (const auto& [plain, encoded] : cases)
    EXPECT_EQ(form_urlencode(plain), encoded) << plain;
}

TEST(FormUrlencode, PairsKeepTheirOrder) {
  EXPECT_EQ(form_urlencode_pairs({{"path", "/Upload/u1/a b.mp3"}, {"mkdir_parents", "true"}}),
            "path=%2FUpload%2Fu1%2Fa+b.mp3&mkdir_parents=true");
}

}  // namespace
}  // namespace quenbar::api
