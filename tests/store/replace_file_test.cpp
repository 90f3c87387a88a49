// Writing a store file when the file system refuses: the failure texts, the contents kept in
// memory, and an old file that stays whole when a write breaks off.

#include "platform/store/replace_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "store/file_size_limit.hpp"
#include "store/store_fixture.hpp"

namespace quenbar::testing {
namespace {

using namespace std::chrono_literals;

class ReplaceFileTest : public StoreFixture {
 protected:
  // Lists direct entries only, in the unspecified order of the directory iterator; sort the names
  // before comparing more than one.
  std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

TEST_F(ReplaceFileTest, FolderThatCannotBeWrittenReportsTheSystemTextAndKeepsTheChange) {
  struct Way {
    // Also used as the folder name below, which gives each way its own data home.
    const char* name;
    std::function<void(const std::filesystem::path& data_home)> block;
    std::string text;
  };
  std::vector<Way> ways = {
      {"data folder is a regular file",
       [](const std::filesystem::path& data_home) { write_file(data_home, "x"); },
       "Not a directory (os error 20)"},
  };
  // Permissions do not stop root, so that way is only taken by other users.
  if (::geteuid() != 0) {
    ways.push_back({"data folder is read-only",
                    [](const std::filesystem::path& data_home) {
                      std::filesystem::create_directories(data_home);
                      // Replaces the mode with read and search for the owner: the folder can be
                      // entered and listed, but creating anything in it fails with EACCES, number
                      // 13.
                      std::filesystem::permissions(
                          data_home,
                          std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
                    },
                    "Permission denied (os error 13)"});
  }
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const auto data_home = temp_.path() / way.name;
    way.block(data_home);
    // Set before the service exists, so that the blocked folder is the one in force when the store
    // is opened and saved.
    env_.set("XDG_DATA_HOME", data_home.string());
    store::StoreService service(runtime_);
    // The blocked folder does not stop the open; the failure belongs to the save. An hour of
    // debounce keeps a delayed write out of the test.
    auto store = service.open("settings.json", 1h);
    ASSERT_TRUE(store.has_value());
    (*store)->set("settings", "new");

    const auto saved = (*store)->save();
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), way.text);
    // The change stays in memory after the failed save, so a later write can still store it.
    EXPECT_EQ((*store)->get("settings"), nlohmann::json("new"));
  }
}

TEST_F(ReplaceFileTest, WriteThatBreaksOffLeavesTheOldFileWhole) {
  const auto file = app_dir() / "settings.json";
  const std::string old_content = "{\n  \"settings\": \"old\"\n}";
  write_file(file, old_content);

  // The limit holds for the whole process, so nothing is checked (or printed) until it is lifted.
  auto written = [&] {
    // Only the first 8 of the 4096 bytes fit, so the write breaks off after it has begun.
    FileSizeLimit limit(8);
    return store::replace_file(file, std::string(4096, 'x'));
  }();
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(file), old_content);
  // The half-written new content must not stay behind under another name either.
  EXPECT_EQ(folder_entries(app_dir()), std::vector<std::string>{"settings.json"});
}

TEST_F(ReplaceFileTest, ReplacesTheFileAndLeavesNothingElse) {
  // Neither the application folder nor "nested" exists yet, so the first call has to create both.
  const auto file = app_dir() / "nested" / "settings.json";
  ASSERT_TRUE(store::replace_file(file, "first").has_value());
  ASSERT_TRUE(store::replace_file(file, "second, longer").has_value());
  // Shorter than the content before it: writing in place without truncating would leave "3econd,
  // longer".
  ASSERT_TRUE(store::replace_file(file, "3").has_value());
  EXPECT_EQ(read_file(file), "3");
  EXPECT_EQ(folder_entries(file.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST_F(ReplaceFileTest, KeepsALinkAndThePermissionsOfTheFile) {
  const auto real = app_dir() / "elsewhere" / "real-settings.json";
  const auto link = app_dir() / "settings.json";
  ASSERT_TRUE(store::replace_file(real, "old").has_value());
  // Owner read and write only, a mode that a newly created file would not normally get under a
  // common umask, so the last check shows that it was carried over.
  std::filesystem::permissions(
      real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_symlink(real, link);

  ASSERT_TRUE(store::replace_file(link, "new").has_value());
  // A plain rename onto the link's path would turn the link into a regular file and leave the real
  // file with its old content.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(real), "new");
  // The mask keeps just the permission bits for the comparison.
  EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace quenbar::testing
