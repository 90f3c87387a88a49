/*
 * Tests how the download and desktop folders are found in the user's user-dirs.dirs file, and how
 * the home folder itself is found. A table of whole file texts drives the parser directly, with a
 * fixed home and no disk access. The fixture tests then go through real files in a temporary home,
 * steered by HOME and XDG_CONFIG_HOME. The last test compares the home lookup with the system's
 * user database.
 */
#include "platform/userdirs/user_dirs.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/userdirs/home_dir.hpp"
#include "store/temp_env.hpp"

namespace quenbar::testing {
namespace {

// The name becomes part of the generated test name, so it must be unique in the table and hold
// only letters, digits and underscores.
struct LineCase {
  const char* name;
  std::string text;                     // the whole user-dirs file
  std::optional<std::string> download;  // the download folder it names, home being /home/user
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// contents of the struct.
void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.name;
}

class UserDirsTextTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(UserDirsTextTest, FindsTheDownloadFolder) {
  const auto& c = GetParam();
  const auto found = userdirs::user_dir_from_text(c.text, "DOWNLOAD", "/home/user");
  if (c.download) {
    // Must be an ASSERT: it leaves the test before the next line would dereference an empty
    // optional.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->string(), *c.download);
  } else {
    // The message is evaluated only when the comparison fails, which is exactly when a value is
    // there to dereference.
    EXPECT_EQ(found, std::nullopt) << found->string();
  }
}

// Backslashes are doubled for C++ on top of the file's own escapes: the file text /a\"b\\c stands
// for /a"b\c. A rejected line leaves an earlier valid one in force; among valid lines the last
// wins. "$HOME//etc" guards against path joining, where an absolute right side would replace the
// home. The key with \xff is split into two literals because the D after it would be read as
// another hex digit. The text with a NUL gives its length, 9, since the string would otherwise end
// at the first byte.
INSTANTIATE_TEST_SUITE_P(
    Lines, UserDirsTextTest,
    ::testing::Values(
        LineCase{"HomeRelative", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/user/Downloads"},
        LineCase{"Absolute", "XDG_DOWNLOAD_DIR=\"/srv/dl\"", "/srv/dl"},
        LineCase{"BlanksAndTabsAroundKeyAndValue", " \tXDG_DOWNLOAD_DIR \t= \t\"$HOME/x\" \t\n",
                 "/home/user/x"},
        LineCase{"TypicalFile",
                 "# This file is written by xdg-user-dirs-update\n"
                 "# comment XDG_DOWNLOAD_DIR=\"/wrong\"\n"
                 "\n"
                 "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                 "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                 "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
                 "/home/user/Downloads"},
        LineCase{"UnquotedIgnored", "XDG_DOWNLOAD_DIR=$HOME/Downloads\n", std::nullopt},
        LineCase{"RelativeIgnored", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
        LineCase{"HomeAloneIgnored", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},
        LineCase{"HomeWithoutSlashIgnored", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", std::nullopt},
        LineCase{"HomeAloneDoesNotHideEarlierLine",
                 "XDG_DOWNLOAD_DIR=\"/srv/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/srv/a"},
        LineCase{"LastLineWins", "XDG_DOWNLOAD_DIR=\"/srv/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n",
                 "/home/user/b"},
        LineCase{"EscapedBlank", "XDG_DOWNLOAD_DIR=\"$HOME/My\\ Files\"\n", "/home/user/My Files"},
        LineCase{"EscapedQuoteAndBackslash", "XDG_DOWNLOAD_DIR=\"/a\\\"b\\\\c\"\n", "/a\"b\\c"},
        LineCase{"UnescapedInnerQuoteIgnored", "XDG_DOWNLOAD_DIR=\"/a\"b\"\n", std::nullopt},
        LineCase{"TextAfterQuoteIgnored", "XDG_DOWNLOAD_DIR=\"/a\" x\n", std::nullopt},
        LineCase{"UnterminatedIgnored", "XDG_DOWNLOAD_DIR=\"/a\n", std::nullopt},
        LineCase{"EscapedClosingQuoteIgnored", "XDG_DOWNLOAD_DIR=\"/a\\\"\n", std::nullopt},
        LineCase{"LoneQuoteIgnored", "XDG_DOWNLOAD_DIR=\"\n", std::nullopt},
        LineCase{"EmptyQuotesIgnored", "XDG_DOWNLOAD_DIR=\"\"\n", std::nullopt},
        LineCase{"ExtraSlashesStayInsideHome", "XDG_DOWNLOAD_DIR=\"$HOME//etc\"\n",
                 "/home/user/etc"},
        LineCase{"OtherKeysIgnored",
                 "XDG_DOWNLOADS_DIR=\"/a\"\nxdg_download_dir=\"/b\"\nXDG_DOWNLOAD=\"/c\"\n"
                 "DOWNLOAD_DIR=\"/d\"\nXDG_DESKTOP_DIR=\"/e\"\n",
                 std::nullopt},
        LineCase{"NoEqualsIgnored", "XDG_DOWNLOAD_DIR \"/a\"\n", std::nullopt},
        LineCase{"CrLfLineEnds", "XDG_DESKTOP_DIR=\"/d\"\r\nXDG_DOWNLOAD_DIR=\"/srv/dl\"\r\n",
                 "/srv/dl"},
        LineCase{"InvalidUtf8InValueKeptAsBytes", "XDG_DOWNLOAD_DIR=\"/d\xff\xfe\"\n",
                 "/d\xff\xfe"},
        LineCase{"InvalidUtf8InKeyIgnored",
                 "XDG_\xff"
                 "DOWNLOAD_DIR=\"/a\"\n",
                 std::nullopt},
        LineCase{"NulBytesDoNotStopReading",
                 std::string("\0garbage\n", 9) + "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "/srv/dl"},
        LineCase{"EmptyFile", "", std::nullopt}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// Gives each test a home inside its own temporary folder, so the real user's settings cannot
// affect the results. With XDG_CONFIG_HOME unset, the lookup falls back to .config under that
// home. The home is only named here; the tests create what they need in it. The environment member
// comes after the folder and is therefore destroyed first.
class UserDirsFileTest : public ::testing::Test {
 protected:
  UserDirsFileTest() {
    env_.set("HOME", home().string());
    env_.unset("XDG_CONFIG_HOME");
  }
  std::filesystem::path home() const { return temp_.path() / "home"; }

  TempDir temp_;
  ScopedEnv env_;
};

TEST_F(UserDirsFileTest, ReadsTheFileInTheConfigFolderAnewAtEachCall) {
  write_file(home() / ".config" / "user-dirs.dirs",
             "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"/srv/desk\"\n");
  EXPECT_EQ(userdirs::user_dir(userdirs::UserDir::Download), home() / "Downloads");
  EXPECT_EQ(userdirs::user_dir(userdirs::UserDir::Desktop), std::filesystem::path("/srv/desk"));

  // The new text changes one entry and drops the other, so a result kept from the first read would
  // show up in both checks below.
  write_file(home() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/new\"\n");
  EXPECT_EQ(userdirs::user_dir(userdirs::UserDir::Download), std::filesystem::path("/srv/new"));
  EXPECT_EQ(userdirs::user_dir(userdirs::UserDir::Desktop), std::nullopt);
}

TEST_F(UserDirsFileTest, XdgConfigHomeCountsOnlyWhenAbsolute) {
  // The two files name different folders, so the result tells which of them was read.
  write_file(home() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/from/home\"\n");
  write_file(temp_.path() / "cfg" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/from/xdg\"\n");

  env_.set("XDG_CONFIG_HOME", (temp_.path() / "cfg").string());
  EXPECT_EQ(userdirs::user_dir(userdirs::UserDir::Download), std::filesystem::path("/from/xdg"));

  // A relative value is ignored even when it would name a file from the working folder.
  const auto previous_folder = std::filesystem::current_path();
  // From this working folder the relative "cfg" does lead to the second file. Without the change
  // the lookup could miss it merely because it is not there, and the test would prove nothing.
  std::filesystem::current_path(temp_.path());
  env_.set("XDG_CONFIG_HOME", "cfg");
  const auto found = userdirs::user_dir(userdirs::UserDir::Download);
  // The working folder belongs to the whole process, so it is put back before the result is
  // checked and other tests run.
  std::filesystem::current_path(previous_folder);
  EXPECT_EQ(found, std::filesystem::path("/from/home"));
}

TEST_F(UserDirsFileTest, NoFileOrNoLineMeansUnknownEvenWhenTheUsualFoldersExist) {
  // Both folders exist, so an implementation that guessed the usual names would return them and
  // fail here.
  std::filesystem::create_directories(home() / "Downloads");
  std::filesystem::create_directories(home() / "Desktop");
  EXPECT_EQ(userdirs::user_dir(userdirs::UserDir::Download), std::nullopt);
  EXPECT_EQ(userdirs::user_dir(userdirs::UserDir::Desktop), std::nullopt);

  // Now the file exists but names only a folder nobody asks for, which must give the same answer
  // as no file.
  write_file(home() / ".config" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
  EXPECT_EQ(userdirs::user_dir(userdirs::UserDir::Download), std::nullopt);

  // A folder in place of the file counts as an empty file.
  std::filesystem::remove(home() / ".config" / "user-dirs.dirs");
  // The file had to go first, as a folder cannot be created over it. Opening a folder for reading
  // may succeed and fail only at the first read, so this covers a different path from a missing
  // file.
  std::filesystem::create_directories(home() / ".config" / "user-dirs.dirs");
  EXPECT_EQ(userdirs::user_dir(userdirs::UserDir::Desktop), std::nullopt);
}

TEST(HomeDirTest, HomeVariableFirstThenTheUserDatabase) {
  ScopedEnv env;
  env.set("HOME", "/home/someone");
  EXPECT_EQ(userdirs::home_dir(), std::filesystem::path("/home/someone"));

  // Expected value taken straight from the user database; the test stops here if the current user
  // has no entry.
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  // An empty HOME must count as unset, not as an empty path, so both cases expect the database
  // entry.
  env.set("HOME", "");
  EXPECT_EQ(userdirs::home_dir(), std::filesystem::path(entry->pw_dir));
  env.unset("HOME");
  EXPECT_EQ(userdirs::home_dir(), std::filesystem::path(entry->pw_dir));
}

}  // namespace
}  // namespace quenbar::testing
