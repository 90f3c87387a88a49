/*
 * Checks how app_data_dir picks the application's data folder from XDG_DATA_HOME, then HOME, then
 * the user database. Each case sets or unsets both variables before the call and compares the full
 * path. Only absolute values of XDG_DATA_HOME count; an empty HOME is treated like an unset one.
 */
#include "platform/store/data_dir.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "store/temp_env.hpp"

namespace quenbar::testing {
namespace {

// Absent optionals stand for an unset variable.
struct DataDirCase {
  const char* name;
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
  std::string expected;  // empty: the user database's home folder + "/.local/share/..."
};

void PrintTo(const DataDirCase& c, std::ostream* out) {
  *out << c.name;
}

class DataDirTest : public ::testing::TestWithParam<DataDirCase> {};

TEST_P(DataDirTest, ResolvesTheApplicationFolder) {
  const auto& c = GetParam();
  ScopedEnv env;
  // Unset and empty are different states of a variable, so nullopt removes it and "" sets it to an
  // empty value.
  c.xdg_data_home ? env.set("XDG_DATA_HOME", *c.xdg_data_home) : env.unset("XDG_DATA_HOME");
  c.home ? env.set("HOME", *c.home) : env.unset("HOME");

  std::string expected = c.expected;
  if (expected.empty()) {
    // The fallback depends on the account running the test, so the expected path is built here and
    // can't stand in the table.
    const passwd* entry = getpwuid(getuid());
    // getpwuid returns null when the user has no entry; stopping here avoids reading pw_dir
    // through it.
    ASSERT_NE(entry, nullptr);
    expected = std::string(entry->pw_dir) + "/.local/share/app.quenbar.client";
  }
  const auto folder = store::app_data_dir(store::kAppIdentifier);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->string(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataDirTest,
    ::testing::Values(DataDirCase{"AbsoluteXdgDataHome", "/srv/data", "/home/user",
                                  "/srv/data/app.quenbar.client"},
                      DataDirCase{"RelativeXdgDataHomeIgnored", "rel/data", "/home/user",
                                  "/home/user/.local/share/app.quenbar.client"},
                      DataDirCase{"EmptyXdgDataHomeIgnored", "", "/home/user",
                                  "/home/user/.local/share/app.quenbar.client"},
                      DataDirCase{"UnsetXdgDataHome", std::nullopt, "/home/user",
                                  "/home/user/.local/share/app.quenbar.client"},
                      DataDirCase{"EmptyHomeUsesUserDatabase", std::nullopt, "", ""},
                      DataDirCase{"UnsetHomeUsesUserDatabase", std::nullopt, std::nullopt, ""}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace quenbar::testing
