/*
 * Checks the text form of a saved login in both directions. A table of texts runs through
 * decode_credentials, which gives either the login or nothing, and the encoder is compared with
 * exact JSON and then with its own decoded output. The last test covers a password that cannot be
 * encoded, which ends the process.
 */
#include "creds/credentials.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quenbar::creds {
namespace {

struct DecodeCase {
  const char* name;
  std::string text;
  // Nothing means that the text must be refused.
  std::optional<Credentials> expected;
};

class DecodeCredentials : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeCredentials, AcceptsOnlyTheStrictForms) {
  EXPECT_EQ(decode_credentials(GetParam().text), GetParam().expected);
}

const Credentials kUserPass{"u", "p"};

INSTANTIATE_TEST_SUITE_P(
    Forms, DecodeCredentials,
    ::testing::Values(
        DecodeCase{"StoredForm", R"({"username":"anna","password":"geheim"})",
                   Credentials{"anna", "geheim"}},
        DecodeCase{"AnyMemberOrderAndSurroundingWhitespace",
                   " \t\r\n{ \"password\" : \"p\", \"username\" : \"u\" }\n ", kUserPass},
        DecodeCase{"EscapesDecoded", R"({"username":"\u00fcber","password":"a\"b\\c\/d"})",
                   Credentials{"über", "a\"b\\c/d"}},
        DecodeCase{"FurtherMembersIgnored",
                   R"({"username":"u","remember":true,"password":"p","n":{"password":1}})",
                   kUserPass},
        DecodeCase{"RepeatsOfIgnoredMembersIgnored",
                   R"({"username":"u","x":1,"x":2,"password":"p"})", kUserPass},
        DecodeCase{"ArrayOfTwoStrings", R"( ["u","p"] )", kUserPass},
        DecodeCase{"PasswordMissing", R"({"username":"u"})", std::nullopt},
        DecodeCase{"UsernameMissing", R"({"password":"p"})", std::nullopt},
        DecodeCase{"UsernameTwice", R"({"username":"u","password":"p","username":"v"})",
                   std::nullopt},
        DecodeCase{"PasswordTwiceWithTheSameValue",
                   R"({"username":"u","password":"p","password":"p"})", std::nullopt},
        DecodeCase{"KeyRepeatedThroughAnEscape",
                   R"({"user\u006eame":"u","password":"p","username":"u"})", std::nullopt},
        DecodeCase{"NumberForUsername", R"({"username":1,"password":"p"})", std::nullopt},
        DecodeCase{"NullForPassword", R"({"username":"u","password":null})", std::nullopt},
        DecodeCase{"TrailingText", R"({"username":"u","password":"p"} x)", std::nullopt},
        DecodeCase{"ByteOrderMark", "\xEF\xBB\xBF{\"username\":\"u\",\"password\":\"p\"}",
                   std::nullopt},
        DecodeCase{"SecondValue", R"(["u","p"][])", std::nullopt},
        DecodeCase{"Comment", "/*c*/{\"username\":\"u\",\"password\":\"p\"}", std::nullopt},
        DecodeCase{"ArrayOfOne", R"(["u"])", std::nullopt},
        DecodeCase{"ArrayOfThree", R"(["u","p","x"])", std::nullopt},
        DecodeCase{"ArrayWithNumber", R"(["u",2])", std::nullopt},
        DecodeCase{"NestedArray", R"([["u","p"]])", std::nullopt},
        DecodeCase{"String", R"("u")", std::nullopt}, DecodeCase{"Null", "null", std::nullopt},
        DecodeCase{"Empty", "", std::nullopt},
        DecodeCase{"Truncated", R"({"username":"u","password":"p")", std::nullopt},
        DecodeCase{"InvalidUtf8InString", "{\"username\":\"\xff\",\"password\":\"p\"}",
                   std::nullopt}),
    [](const ::testing::TestParamInfo<DecodeCase>& param_info) {
      // GoogleTest builds the test's name from this, so each case name must be unique and free of
      // spaces and punctuation.
      return std::string(param_info.param.name);
    });

TEST(EncodeCredentials, WritesCompactJsonInMemberOrderWithUtf8AsIs) {
  EXPECT_EQ(encode_credentials({"anna", "pa\"ss\\wört ü/\n\x01"}),
            R"({"username":"anna","password":"pa\"ss\\wört ü/\n\u0001"})");
  EXPECT_EQ(encode_credentials({"", ""}), R"({"username":"","password":""})");
}

TEST(EncodeCredentials, DecodesBackUnchanged) {
  // An empty username is a valid login, and a password made of JSON punctuation must stay plain
  // text.
  for (const Credentials& credentials :
       {Credentials{"anna", "geheim"}, Credentials{"Jürgen Groß", "\"'\\ \t😀€"},
        Credentials{"", "[]{}:,"}}) {
    EXPECT_EQ(decode_credentials(encode_credentials(credentials)), credentials);
  }
}

TEST(EncodeCredentialsDeathTest, BytesThatAreNotUtf8EndTheProcessWithoutShowingThem) {
  // This style runs the test program afresh for the dying child instead of continuing from a fork,
  // which stays reliable when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The whole of standard error is the one fixed text: no byte of the password is shown.
  EXPECT_DEATH(encode_credentials({"anna", "geheim\xff"}), "^Credentials serialisierbar\n$");
}

}  // namespace
}  // namespace quenbar::creds
