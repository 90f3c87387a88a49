// The folder walk on small trees built for each case.

#include "uploads/folder_walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "api/api_fixture.hpp"

namespace quenbar::uploads {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Runs the walk on a folder "Drop" inside a temporary folder. `drop_` is initialised from `temp_`
// and must stay declared after it.
class FolderWalk : public ::testing::Test {
 protected:
  std::vector<UploadFile> walk(const fs::path& path, const std::string& relative_name) {
    std::vector<UploadFile> out;
    collect_files_recursive(path.native(), relative_name, out);
    return out;
  }
  std::vector<std::string> names(const std::vector<UploadFile>& files) {
    std::vector<std::string> result;
    for (const auto& file : files)
      result.push_back(file.relative_name);
    return result;
  }

  testing::TempFolder temp_;
  fs::path drop_ = temp_.path() / "Drop";
};

TEST_F(FolderWalk, RawByteOrderDepthFirst) {
  for (const char* name : {"b.mp3", "a.mp3", "B.mp3", "a/1.mp3", "A/y/z.mp3", "A/x.mp3"})
    write_file(drop_ / name, name);
  const auto files = walk(drop_, "Drop");
  // Names compare byte by byte, so capitals come before small letters, and the folder "a" precedes
  // "a.mp3" as the shorter of two equal beginnings. The contents of a folder stand at the folder's
  // own place in the order.
  EXPECT_EQ(names(files), (std::vector<std::string>{"Drop/A/x.mp3", "Drop/A/y/z.mp3", "Drop/B.mp3",
                                                    "Drop/a/1.mp3", "Drop/a.mp3", "Drop/b.mp3"}));
  EXPECT_EQ(files[1].local_path, (drop_ / "A" / "y" / "z.mp3").native());
}

TEST_F(FolderWalk, LinksAreNeverFollowedAndOnlyRegularFilesCount) {
  write_file(drop_ / "song.mp3", "x");
  write_file(temp_.path() / "outside" / "secret.mp3", "x");
  fs::create_symlink(drop_ / "song.mp3", drop_ / "link.mp3");
  fs::create_directory_symlink(temp_.path() / "outside", drop_ / "outside");
  fs::create_directory_symlink(drop_, drop_ / "loop");  // a loop, were it followed
  // The pipe is named like a song, so only its file type can keep it out. Opening a pipe for
  // reading waits for a writer, so a walk that opened it would hang here.
  ASSERT_EQ(::mkfifo((drop_ / "pipe.mp3").c_str(), 0600), 0);

  EXPECT_EQ(names(walk(drop_, "Drop")), (std::vector<std::string>{"Drop/song.mp3"}));
  // A dropped link itself, a path that does not exist and a dropped pipe add nothing.
  EXPECT_TRUE(walk(drop_ / "link.mp3", "link.mp3").empty());
  // The rule about links holds for the starting path too, even when the link leads to a folder
  // full of files.
  EXPECT_TRUE(walk(drop_ / "loop", "loop").empty());
  EXPECT_TRUE(walk(drop_ / "missing.mp3", "missing.mp3").empty());
  EXPECT_TRUE(walk(drop_ / "pipe.mp3", "pipe.mp3").empty());
  // A file chosen directly is its own entry.
  EXPECT_EQ(walk(drop_ / "song.mp3", "song.mp3"),
            (std::vector<UploadFile>{{(drop_ / "song.mp3").native(), "song.mp3"}}));
}

TEST_F(FolderWalk, HiddenEntriesAreCollectedAndNamesCleaned) {
  write_file(drop_ / ".hidden" / "x.mp3", "x");
  write_file(drop_ / ".DS_Store", "x");
  write_file(drop_ / "a:b?.mp3", "x");
  write_file(drop_ / "Live." / "1.mp3", "x");
  write_file(drop_ / "..." / "2.mp3", "x");
  const std::string not_utf8 = "\xff\xfe.mp3";
  write_file(drop_ / not_utf8, "x");

  const auto files = walk(drop_, "Drop");
  // "..." loses all its dots and leaves an empty component, hence the double slash; "Live." loses
  // its last dot, ":" and "?" become "_", and each invalid byte becomes one U+FFFD. The order is
  // that of the raw names: "..." sorts before ".DS_Store", and the name starting with 0xff comes
  // last, which the check of files.back() relies on.
  EXPECT_EQ(names(files), (std::vector<std::string>{"Drop//2.mp3", "Drop/.DS_Store",
                                                    "Drop/.hidden/x.mp3", "Drop/Live/1.mp3",
                                                    "Drop/a_b_.mp3", "Drop/\uFFFD\uFFFD.mp3"}));
  // The local path keeps the native bytes.
  EXPECT_EQ(files.back().local_path, (drop_ / not_utf8).native());
}

TEST_F(FolderWalk, APathWithoutFinalNameGivesNamesFromTheRoot) {
  write_file(drop_ / "sub" / "x.mp3", "x");
  // The path ends in "..", which is no usable name, so the root name is empty and each collected
  // name starts with the slash that follows it.
  const std::string path = (drop_ / "sub" / "..").native();
  ASSERT_EQ(upload_root_name(path), "");
  EXPECT_EQ(names(walk(path, upload_root_name(path))), (std::vector<std::string>{"/sub/x.mp3"}));
}

// Trailing slashes and "." components are skipped to find the name, but ".." is not: it gives an
// empty name instead of the component before it. The name found is cleaned as in the walk, so
// "/x/song.mp3." gives "song.mp3" and "/x/..." gives nothing.
TEST(UploadRootName, TakesTheLastPlainComponent) {
  struct Case {
    std::string path, name;
  };
  const Case cases[] = {
      {"/home/anna/Music", "Music"},
      {"/home/anna/Music/", "Music"},
      {"Music/.", "Music"},
      {"Music//./", "Music"},
      {"/x/a:b.mp3", "a_b.mp3"},
      {"/x/song.mp3.", "song.mp3"},
      {"/x/...", ""},
      {"/", ""},
      {"/x/..", ""},
      {".", ""},
      {"", ""},
      {"Mu\xffsic", "Mu\uFFFDsic"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(upload_root_name(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace quenbar::uploads
