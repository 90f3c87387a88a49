/*
 * Runs settings_normalize over a table of input and expected records, then pins the exact JSON
 * text that settings are turned into. Both sides of each table case come from one helper, and the
 * parameterised test compares whole records, so a change to an unrelated field fails too. The JSON
 * tests compare text and not parsed values, because key order and spacing are part of what they
 * check: the reply form follows declaration order, the stored form sorts by name.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/app_error.hpp"
#include "settings/settings.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_printing.hpp"
#include "settings/settings_respond.hpp"

namespace quenbar::testing {
namespace {

using settings::OnConflict;
using settings::Settings;
using settings::TargetMode;

struct NormalizeCase {
  const char* name;
  Settings input;
  Settings normalized;
};

// GoogleTest finds this overload through the argument's namespace, so a failing case shows its
// name instead of a dump of the struct's bytes.
void PrintTo(const NormalizeCase& c, std::ostream* out) {
  *out << c.name;
}

class SettingsNormalizeTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(SettingsNormalizeTest, BringsTheRecordIntoRange) {
  EXPECT_EQ(settings::settings_normalize(GetParam().input), GetParam().normalized);
}

// Every case carries Skip and the largest 64-bit value (2^64 - 1), neither of them a default, so
// the equality check also shows that normalising leaves these two fields alone.
Settings record(TargetMode mode, std::optional<std::string> dir, std::uint8_t parallel) {
  return Settings{mode, std::move(dir), OnConflict::Skip, parallel, 18446744073709551615u};
}

// The parallel cases sit on both sides of the range 1 to 5: 0 rises to 1, 1 and 5 stay, 6, 9 and
// 255 drop to 5. Custom with no folder or an empty one becomes Downloads, yet the empty string
// stays an empty string and does not turn into null. A relative folder passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsNormalizeTest,
    ::testing::Values(NormalizeCase{"ParallelZero", record(TargetMode::Ask, {}, 0),
                                    record(TargetMode::Ask, {}, 1)},
                      NormalizeCase{"ParallelOne", record(TargetMode::Ask, {}, 1),
                                    record(TargetMode::Ask, {}, 1)},
                      NormalizeCase{"ParallelFour", record(TargetMode::Ask, {}, 4),
                                    record(TargetMode::Ask, {}, 4)},
                      NormalizeCase{"ParallelFive", record(TargetMode::Ask, {}, 5),
                                    record(TargetMode::Ask, {}, 5)},
                      NormalizeCase{"ParallelSix", record(TargetMode::Ask, {}, 6),
                                    record(TargetMode::Ask, {}, 5)},
                      NormalizeCase{"ParallelNine", record(TargetMode::Ask, {}, 9),
                                    record(TargetMode::Ask, {}, 5)},
                      NormalizeCase{"Parallel255", record(TargetMode::Ask, {}, 255),
                                    record(TargetMode::Ask, {}, 5)},
                      NormalizeCase{"CustomWithoutFolder", record(TargetMode::Custom, {}, 2),
                                    record(TargetMode::Downloads, {}, 2)},
                      NormalizeCase{"CustomWithEmptyFolder", record(TargetMode::Custom, "", 2),
                                    record(TargetMode::Downloads, "", 2)},
                      NormalizeCase{"CustomWithFolder", record(TargetMode::Custom, "/data/in", 2),
                                    record(TargetMode::Custom, "/data/in", 2)},
                      NormalizeCase{"FolderKeptForOtherModes",
                                    record(TargetMode::Desktop, "rel/x", 3),
                                    record(TargetMode::Desktop, "rel/x", 3)}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(SettingsJsonTest, ReplyKeepsDeclarationOrderAndIsCompact) {
  EXPECT_EQ(settings::settings_to_reply_json(Settings{}).dump(),
            R"({"targetMode":"downloads","customDir":null,"onConflict":"rename","parallel":2,)"
            R"("bandwidthKbps":0})");
  EXPECT_EQ(
      settings::settings_to_reply_json(Settings{TargetMode::Custom, "/home/jörg/Ünter",
                                                OnConflict::Replace, 5, 18446744073709551615u})
          .dump(),
      R"({"targetMode":"custom","customDir":"/home/jörg/Ünter","onConflict":"replace",)"
      R"("parallel":5,"bandwidthKbps":18446744073709551615})");
}

TEST(SettingsJsonTest, RespondResolvesWithTheReplyOrRejectsWithTheErrorObject) {
  // The byte 0xff can't occur in valid UTF-8. The reply must still be produced, with the
  // replacement character U+FFFD in that place, instead of the dump failing.
  const auto resolved = settings::settings_respond(
      Settings{TargetMode::Custom, std::string("/data/a\xff"), OnConflict::Skip, 1, 0});
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, R"({"targetMode":"custom","customDir":"/data/a�","onConflict":"skip",)"
                       R"("parallel":1,"bandwidthKbps":0})");
  // The error side takes an already serialized error object and hands it on as its JSON text.
  const auto rejected = settings::settings_respond(unexpected(
      api::app_error_serialize(api::AppError::other("Permission denied (os error 13)"))));
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error(), R"j({"code":"other","message":"Permission denied (os error 13)"})j");
}

TEST(SettingsJsonTest, StoredFormSortsTheKeysByName) {
  EXPECT_EQ(settings::settings_to_stored_json(
                Settings{TargetMode::Ask, std::nullopt, OnConflict::Skip, 3, 100})
                .dump(),
            R"({"bandwidthKbps":100,"customDir":null,"onConflict":"skip","parallel":3,)"
            R"("targetMode":"ask"})");
}

}  // namespace
}  // namespace quenbar::testing
