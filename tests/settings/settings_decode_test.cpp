/*
 * Feeds JSON texts through the settings decoder and compares either the decoded value or pieces of
 * the error text. One parameterized test body serves two tables, the first for objects and the
 * second for arrays and values that are neither. Each row is parsed by the JSON library first, so
 * the decoder sees a parsed value and not the text, which matters for numbers at the edges of
 * their ranges.
 */
#include "settings/settings_decode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/settings_printing.hpp"

namespace quenbar::testing {
namespace {

using settings::OnConflict;
using settings::Settings;
using settings::TargetMode;

// Takes all five values in the order Settings is initialized with, which is also the order of the
// elements in the array form. Rows that leave keys out still spell out the defaults they expect:
// Downloads, no directory, Rename, 2 and 0.
Settings with(TargetMode mode, std::optional<std::string> dir, OnConflict rule,
              std::uint8_t parallel, std::uint64_t bandwidth) {
  return Settings{mode, std::move(dir), rule, parallel, bandwidth};
}

// One table row. A set decoded value selects the success branch, and error_parts is then ignored;
// with nullopt the row expects a failure. The name becomes part of the test's name, so it must be
// unique within its table and hold no spaces or punctuation.
struct DecodeCase {
  const char* name;
  const char* json;
  std::optional<Settings> decoded;       // set when the value decodes
  std::vector<std::string> error_parts;  // pieces the error text must hold otherwise
};

// GoogleTest finds this through the namespace of DecodeCase and prints the row's name; otherwise
// it would fall back to dumping the struct's bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.name;
}

class SettingsDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SettingsDecodeTest, DecodesOrNamesTheReason) {
  const auto& c = GetParam();
  // Malformed text would throw here and never reach the decoder, so each row must be valid JSON,
  // including those that expect an error.
  const auto result = settings::settings_decode(nlohmann::json::parse(c.json));
  if (c.decoded) {
    // Asserts rather than expects, because the next line dereferences the result; the decoder's
    // error is printed if there is no value.
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, *c.decoded);
  } else {
    ASSERT_FALSE(result.has_value()) << ::testing::PrintToString(*result);
    // Each piece must occur somewhere in the message, in no fixed order, so the wording around the
    // pieces can change without breaking the rows.
    for (const auto& part : c.error_parts) {
      EXPECT_NE(result.error().find(part), std::string::npos) << result.error();
    }
  }
}

const Settings kDefault{};
// The largest 64-bit unsigned value, 2^64 - 1; the row that goes one higher must fail.
const std::uint64_t kMax64 = 18446744073709551615u;

// Several rows rest on how the JSON library stores numbers. It keeps -0 as a signed integer and 0
// as an unsigned one, so the decoder can refuse the first and accept the second.
// 18446744073709551616 no longer fits 64 bits and becomes a floating-point number, hence the same
// complaint as for 2.0 or 2e0. Of a repeated key the parser keeps the last value, so 1 followed by
// 4 gives 4. For parallel, 255 is the last value accepted and 256 the first refused.
INSTANTIATE_TEST_SUITE_P(
    Objects, SettingsDecodeTest,
    ::testing::Values(
        DecodeCase{"Empty", "{}", kDefault, {}},
        DecodeCase{"AllKeys",
                   R"({"targetMode":"custom","customDir":"/data/in","onConflict":"skip",)"
                   R"("parallel":4,"bandwidthKbps":150})",
                   with(TargetMode::Custom, "/data/in", OnConflict::Skip, 4, 150),
                   {}},
        DecodeCase{"RepeatedKeyHoldsTheLast",
                   R"({"parallel":1,"parallel":4})",
                   with(TargetMode::Downloads, std::nullopt, OnConflict::Rename, 4, 0),
                   {}},
        DecodeCase{"OtherSpellingsAreOtherKeys",
                   R"({"target_mode":"ask","TargetMode":"ask","targetmode":"ask","x":[]})",
                   kDefault,
                   {}},
        DecodeCase{"NameWithCapital",
                   R"({"targetMode":"Downloads"})",
                   std::nullopt,
                   {"unknown variant \"Downloads\"", "\"targetMode\"",
                    "\"downloads\", \"desktop\", \"custom\", \"ask\""}},
        DecodeCase{"OneKeyObjectWithNull",
                   R"({"targetMode":{"ask":null}})",
                   with(TargetMode::Ask, std::nullopt, OnConflict::Rename, 2, 0),
                   {}},
        DecodeCase{"OneKeyObjectWithValue",
                   R"({"targetMode":{"ask":1}})",
                   std::nullopt,
                   {"\"targetMode\"", "\"ask\"", "expected null"}},
        DecodeCase{"ObjectWithoutKey",
                   R"({"targetMode":{}})",
                   std::nullopt,
                   {"\"targetMode\"", "exactly one key", "found 0"}},
        DecodeCase{"ObjectWithTwoKeys",
                   R"({"targetMode":{"ask":null,"custom":null}})",
                   std::nullopt,
                   {"\"targetMode\"", "exactly one key", "found 2"}},
        DecodeCase{"ObjectWithUnknownName",
                   R"({"onConflict":{"keep":null}})",
                   std::nullopt,
                   {"unknown variant \"keep\"", "\"skip\", \"replace\", \"rename\""}},
        DecodeCase{"EnumeratorOfWrongType",
                   R"({"onConflict":2})",
                   std::nullopt,
                   {"invalid type", "\"onConflict\"", "the number 2"}},
        DecodeCase{"OnConflictAsObject",
                   R"({"onConflict":{"replace":null}})",
                   with(TargetMode::Downloads, std::nullopt, OnConflict::Replace, 2, 0),
                   {}},
        DecodeCase{"EmptyCustomDirKept",
                   R"({"customDir":""})",
                   with(TargetMode::Downloads, "", OnConflict::Rename, 2, 0),
                   {}},
        DecodeCase{"NullCustomDir", R"({"customDir":null})", kDefault, {}},
        DecodeCase{"CustomDirOfWrongType",
                   R"({"customDir":["/a"]})",
                   std::nullopt,
                   {"invalid type", "\"customDir\"", "an array"}},
        DecodeCase{"ParallelLargest",
                   R"({"parallel":255})",
                   with(TargetMode::Downloads, std::nullopt, OnConflict::Rename, 255, 0),
                   {}},
        DecodeCase{"ParallelZero",
                   R"({"parallel":0})",
                   with(TargetMode::Downloads, std::nullopt, OnConflict::Rename, 0, 0),
                   {}},
        DecodeCase{"ParallelTooLarge",
                   R"({"parallel":256})",
                   std::nullopt,
                   {"out of range", "\"parallel\"", "0 to 255", "256"}},
        DecodeCase{"ParallelNegative",
                   R"({"parallel":-1})",
                   std::nullopt,
                   {"out of range", "\"parallel\"", "-1"}},
        DecodeCase{"ParallelNegativeZero",
                   R"({"parallel":-0})",
                   std::nullopt,
                   {"out of range", "\"parallel\""}},
        DecodeCase{"ParallelWithFraction",
                   R"({"parallel":2.0})",
                   std::nullopt,
                   {"\"parallel\"", "without fraction or exponent", "2.0"}},
        DecodeCase{"ParallelWithExponent",
                   R"({"parallel":2e0})",
                   std::nullopt,
                   {"\"parallel\"", "without fraction or exponent"}},
        DecodeCase{"ParallelAsString",
                   R"({"parallel":"3"})",
                   std::nullopt,
                   {"invalid type", "\"parallel\"", "a string"}},
        DecodeCase{"ParallelNull",
                   R"({"parallel":null})",
                   std::nullopt,
                   {"invalid type", "\"parallel\"", "null"}},
        DecodeCase{"BandwidthLargest",
                   R"({"bandwidthKbps":18446744073709551615})",
                   with(TargetMode::Downloads, std::nullopt, OnConflict::Rename, 2, kMax64),
                   {}},
        DecodeCase{"BandwidthBeyond64Bits",
                   R"({"bandwidthKbps":18446744073709551616})",
                   std::nullopt,
                   {"\"bandwidthKbps\"", "without fraction or exponent"}},
        DecodeCase{"BandwidthWithFraction",
                   R"({"bandwidthKbps":150.5})",
                   std::nullopt,
                   {"\"bandwidthKbps\"", "150.5"}},
        DecodeCase{"BandwidthNegative",
                   R"({"bandwidthKbps":-5})",
                   std::nullopt,
                   {"out of range", "\"bandwidthKbps\"", "-5"}},
        DecodeCase{"BandwidthNegativeZero",
                   R"({"bandwidthKbps":-0})",
                   std::nullopt,
                   {"out of range", "\"bandwidthKbps\""}},
        DecodeCase{"BadFieldAfterGoodOnes",
                   R"({"targetMode":"ask","parallel":true})",
                   std::nullopt,
                   {"\"parallel\"", "a boolean"}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// Array elements are matched by position: mode, directory, conflict rule, parallel, bandwidth. A
// short array leaves the rest at their defaults, so ["desktop"] still gives 2 and 0 for the
// numbers. A sixth element fails the whole array although the first five are valid. Errors name
// the field and not the index, so the 7 in second place is reported under "customDir". Null, which
// is accepted for the directory, is refused as the whole value.
INSTANTIATE_TEST_SUITE_P(
    ArraysAndOthers, SettingsDecodeTest,
    ::testing::Values(
        DecodeCase{"EmptyArray", "[]", kDefault, {}},
        DecodeCase{"FullArray",
                   R"(["ask", null, "skip", 3, 100])",
                   with(TargetMode::Ask, std::nullopt, OnConflict::Skip, 3, 100),
                   {}},
        DecodeCase{"ShortArray",
                   R"(["desktop"])",
                   with(TargetMode::Desktop, std::nullopt, OnConflict::Rename, 2, 0),
                   {}},
        DecodeCase{"SixElements",
                   R"(["ask", null, "skip", 3, 100, 1])",
                   std::nullopt,
                   {"too many array elements", "at most 5", "found 6"}},
        DecodeCase{"ArrayElementOfWrongType",
                   R"(["ask", 7])",
                   std::nullopt,
                   {"invalid type", "\"customDir\""}},
        DecodeCase{"Null", "null", std::nullopt, {"invalid type", "object or an array", "null"}},
        DecodeCase{"Boolean", "true", std::nullopt, {"invalid type", "a boolean"}},
        DecodeCase{"Number", "5", std::nullopt, {"invalid type", "the number 5"}},
        DecodeCase{"String", R"("downloads")", std::nullopt, {"invalid type", "a string"}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace quenbar::testing
