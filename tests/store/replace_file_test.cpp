// Writing a store file when the file system refuses: the failure texts, the contents kept in
// memory, and an old file that stays whole when a write breaks off.

#include "platform/store/replace_file.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "store/file_size_limit.hpp"
#include "store/store_fixture.hpp"

namespace quenbar::testing {
namespace {

using namespace std::chrono_literals;

// replace_as_other_user forks so that the loss of rights stays in the child; the parent keeps its
// own user and can inspect the result afterwards.
class ReplaceFileTest : public StoreFixture {
 protected:
  // replace_file run by a user that permissions stop: in a child process that, when the tests
  // run as root, gives the folder and its files to the user "nobody" and becomes that user; the
  // folder then gets `folder_mode`. Gives "saved" or the failure text.
  std::string replace_as_other_user(const std::filesystem::path& folder,
                                    const std::filesystem::path& file, const std::string& bytes,
                                    unsigned folder_mode = 0755) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
      return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_ends[0]);
      // Root passes permission checks, so the child must give up root; any other user is already
      // stopped by them.
      if (::geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        // mkdtemp creates the temporary folder with mode 0700, which would keep the new user from
        // reaching anything inside it.
        bool ok = ::chmod(temp_.path().c_str(), 0755) == 0 && ::chmod(folder.c_str(), 0755) == 0;
        // lchown changes a symbolic link itself and not the file it points to.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
          ok = ok && ::lchown(entry.path().c_str(), kNobody, kNobody) == 0;
        // The order matters: chown, setgroups and setgid need root's rights, which setuid gives up
        // for good.
        ok = ok && ::chown(folder.c_str(), kNobody, kNobody) == 0 && ::setgroups(0, nullptr) == 0 &&
             ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        // _exit ends the copied test process at once; returning would let the child run on through
        // the test and the fixture's clean-up, which removes the temporary folder.
        if (!ok)
          ::_exit(2);
      }
      // Set last and as the folder's owner, so that a mode such as 0555 already holds when
      // replace_file runs.
      if (::chmod(folder.c_str(), folder_mode) != 0)
        ::_exit(2);
      const auto written = store::replace_file(file, bytes);
      const std::string text = written ? "saved" : written.error();
      // The child's memory is its own after fork, so the result has to travel through the pipe.
      const bool sent =
          ::write(pipe_ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::_exit(sent ? 0 : 3);
    }
    ::close(pipe_ends[1]);
    std::string text;
    char buffer[256];
    // End of file arrives only because the parent has closed its own copy of the write end.
    // Reading before waitpid keeps a child from blocking on a full pipe.
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Covers a failed set-up (exit 2), a text not sent whole (exit 3) and death by a signal; the
    // tests expect none of these, so they fail with this text.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return "child failed";
    return text;
  }

  // A failed stat gives 01000000, a bit outside 07777, so it can't equal a real mode.
  static unsigned mode_of(const std::filesystem::path& path) {
    struct stat entry {};
    return ::stat(path.c_str(), &entry) == 0 ? entry.st_mode & 07777 : 01000000;
  }

  // The names come in no fixed order, which does not matter while the tests expect a single entry;
  // a leftover temporary file would show up as a second one.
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
    env_.set("XDG_DATA_HOME", data_home.string());
    store::StoreService service(runtime_);
    // The debounce of an hour keeps the delayed write away, so the save() below is what meets the
    // blocked folder.
    auto store = service.open("settings.json", 1h);
    ASSERT_TRUE(store.has_value());
    (*store)->set("settings", "new");

    const auto saved = (*store)->save();
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), way.text);
    EXPECT_EQ((*store)->get("settings"), nlohmann::json("new"));
  }
}

TEST_F(ReplaceFileTest, WriteThatBreaksOffLeavesTheOldFileWhole) {
  const auto file = app_dir() / "settings.json";
  const std::string old_content = "{\n  \"settings\": \"old\"\n}";
  write_file(file, old_content);

  // The limit holds for the whole process, so nothing is checked (or printed) until it is lifted.
  auto written = [&] {
    // Only 8 of the 4096 bytes fit under the limit, so the write fails after it has begun and not
    // at the start.
    FileSizeLimit limit(8);
    return store::replace_file(file, std::string(4096, 'x'));
  }();
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(file), old_content);
  EXPECT_EQ(folder_entries(app_dir()), std::vector<std::string>{"settings.json"});
}

TEST_F(ReplaceFileTest, ReplacesTheFileAndLeavesNothingElse) {
  const auto file = app_dir() / "nested" / "settings.json";
  // The folder "nested" does not exist yet, so the first call also has to create the parent
  // folders.
  ASSERT_TRUE(store::replace_file(file, "first").has_value());
  ASSERT_TRUE(store::replace_file(file, "second, longer").has_value());
  // Shorter than the content before it: overwriting without truncating would leave "3econd,
  // longer".
  ASSERT_TRUE(store::replace_file(file, "3").has_value());
  EXPECT_EQ(read_file(file), "3");
  EXPECT_EQ(folder_entries(file.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST_F(ReplaceFileTest, KeepsALinkAndThePermissionsOfTheFile) {
  const auto real = app_dir() / "elsewhere" / "real-settings.json";
  const auto link = app_dir() / "settings.json";
  ASSERT_TRUE(store::replace_file(real, "old").has_value());
  std::filesystem::permissions(
      real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_symlink(real, link);

  ASSERT_TRUE(store::replace_file(link, "new").has_value());
  // Renaming a new file onto the link's own path would have turned the link into a regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(real), "new");
  EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The folder stays writable for its owner, so a rename could replace the file whatever its mode;
// the refusal has to come from the file's own permissions.
TEST_F(ReplaceFileTest, FileThatCouldNotBeWrittenInPlaceIsRefusedAndKept) {
  for (const unsigned mode : {0000U, 0444U}) {
    SCOPED_TRACE(mode);
    // to_string writes decimal, so mode 0444 gives the folder "mode-292".
    const auto folder = temp_.path() / ("mode-" + std::to_string(mode));
    const auto file = folder / "settings.json";
    write_file(file, "old");
    ::chmod(file.c_str(), mode);

    EXPECT_EQ(replace_as_other_user(folder, file, "new"), "Permission denied (os error 13)");
    ::chmod(file.c_str(), 0600);
    // Mode 0600 was set just before because a user other than root could not read back a file of
    // mode 0000.
    EXPECT_EQ(read_file(file), "old");
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"settings.json"});
  }
}

TEST_F(ReplaceFileTest, WritableFileInAFolderThatIsNotWritableIsWrittenInPlace) {
  const auto folder = temp_.path() / "locked";
  const auto file = folder / "settings.json";
  // The old text is longer, so reading back exactly "new" also shows that the file was truncated.
  write_file(file, "old content, longer than the new");
  ::chmod(file.c_str(), 0640);

  // With 0555 no entry can be created or renamed in the folder, which leaves writing into the
  // existing file as the way to succeed.
  EXPECT_EQ(replace_as_other_user(folder, file, "new", 0555), "saved");
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(mode_of(file), 0640U);
  EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"settings.json"});
}

TEST_F(ReplaceFileTest, DanglingLinkIsWrittenThroughToItsTarget) {
  const auto target_folder = app_dir() / "elsewhere";
  std::filesystem::create_directories(target_folder);
  const auto link = app_dir() / "settings.json";
  // A relative target counts from the folder that holds the link, not from the working directory.
  std::filesystem::create_symlink("elsewhere/real-settings.json", link);

  ASSERT_TRUE(store::replace_file(link, "new").has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(target_folder / "real-settings.json"), "new");

  // A link whose target folder is missing fails as open(2) would, and stays a link.
  const auto lost = app_dir() / "lost.json";
  std::filesystem::create_symlink(app_dir() / "missing" / "real.json", lost);
  const auto written = store::replace_file(lost, "new");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(std::filesystem::is_symlink(lost));
  // Missing parents are created for a plain path, as with "nested" above, but not for the target
  // of a link.
  EXPECT_FALSE(std::filesystem::exists(app_dir() / "missing"));
}

// The new content goes into a new file that takes over the name, so the other name still leads to
// the old one; writing in place would change both.
TEST_F(ReplaceFileTest, SecondHardLinkKeepsTheOldContent) {
  const auto file = app_dir() / "settings.json";
  const auto second = app_dir() / "copy.json";
  write_file(file, "old");
  std::filesystem::create_hard_link(file, second);

  ASSERT_TRUE(store::replace_file(file, "new").has_value());
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(read_file(second), "old");
}

}  // namespace
}  // namespace quenbar::testing
