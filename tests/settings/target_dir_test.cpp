/*
 * Resolves the target folder for each settings mode against a temporary home folder and a
 * user-dirs.dirs file written for the case. The fixture points HOME at the temporary folder before
 * the test body writes the file and calls target_dir_resolve. A result has three outcomes: an
 * error, success without a folder, which is what Ask gives, and success with a path.
 */
#include "settings/target_dir.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "store/temp_env.hpp"

namespace quenbar::testing {
namespace {

using settings::OnConflict;
using settings::Settings;
using settings::TargetMode;

struct TargetCase {
  const char* name;
  TargetMode mode;
  std::optional<std::string> custom_dir;
  const char* user_dirs;              // content of user-dirs.dirs; nullptr: no file
  std::optional<std::string> folder;  // "~" stands for the test's home folder
  bool fails = false;
};

void PrintTo(const TargetCase& c, std::ostream* out) {
  *out << c.name;
}

class TargetDirTest : public ::testing::TestWithParam<TargetCase> {
 protected:
  TargetDirTest() {
    env_.set("HOME", home().string());
    // Without this variable the lookup falls back to .config under HOME, which is where the test
    // writes its file. A value inherited from the environment would lead it elsewhere.
    env_.unset("XDG_CONFIG_HOME");
  }
  std::filesystem::path home() const { return temp_.path() / "home"; }

  TempDir temp_;
  ScopedEnv env_;
};

TEST_P(TargetDirTest, NamesTheFolderOfTheMode) {
  const auto& c = GetParam();
  // Exists in the failing cases too, so their error comes from the missing user-dirs entry and not
  // from a missing folder.
  std::filesystem::create_directories(home() / "Downloads");
  if (c.user_dirs != nullptr)
    write_file(home() / ".config" / "user-dirs.dirs", c.user_dirs);

  const auto result =
      settings::target_dir_resolve(Settings{c.mode, c.custom_dir, OnConflict::Rename, 2, 0});
  if (c.fails) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), api::AppError::other("Zielordner nicht gefunden: unknown path"));
    return;
  }
  ASSERT_TRUE(result.has_value()) << result.error();
  // The outer layer already holds a success here; the empty inner optional means that no folder is
  // fixed in advance.
  if (!c.folder) {
    EXPECT_EQ(*result, std::nullopt);
    return;
  }
  std::string expected = *c.folder;
  // The temporary home is known only at run time, so "~/Downloads" in the table becomes that
  // home's path plus "/Downloads".
  if (expected.starts_with('~'))
    expected = home().string() + expected.substr(1);
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(result->value(), std::filesystem::path(expected));
}

constexpr const char* kUserDirs =
    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"/srv/desk\"\n";

// Custom with an empty or absent folder takes the download folder, and so fails like Downloads
// when no user-dirs file names one. A custom folder is passed on unchanged, even a relative one.
// Ask yields no folder although both a custom folder and a user-dirs file are there.
INSTANTIATE_TEST_SUITE_P(
    Modes, TargetDirTest,
    ::testing::Values(
        TargetCase{"Downloads", TargetMode::Downloads, std::nullopt, kUserDirs, "~/Downloads"},
        TargetCase{"DownloadsIgnoresCustomDir", TargetMode::Downloads, "/data/in", kUserDirs,
                   "~/Downloads"},
        TargetCase{"Desktop", TargetMode::Desktop, std::nullopt, kUserDirs, "/srv/desk"},
        TargetCase{"DownloadsWithoutFile", TargetMode::Downloads, std::nullopt, nullptr,
                   std::nullopt, true},
        TargetCase{"DesktopWithoutLine", TargetMode::Desktop, std::nullopt,
                   "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", std::nullopt, true},
        TargetCase{"Custom", TargetMode::Custom, "/data/in", nullptr, "/data/in"},
        TargetCase{"CustomTakenAsItIs", TargetMode::Custom, "rel/ü dir", nullptr, "rel/ü dir"},
        TargetCase{"CustomWithoutFolderTakesTheDownloadFolder", TargetMode::Custom, "", kUserDirs,
                   "~/Downloads"},
        TargetCase{"CustomWithoutFolderAndNoDownloadFolder", TargetMode::Custom, std::nullopt,
                   nullptr, std::nullopt, true},
        TargetCase{"Ask", TargetMode::Ask, "/data/in", kUserDirs, std::nullopt}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace quenbar::testing
