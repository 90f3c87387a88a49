/*
 * Runs create_tree on real folders and checks the shape, the file sizes, that no two files are
 * alike, and that a second call changes nothing. Each test works in a temporary directory of its
 * own, which the fixture makes and removes again.
 */
#include "support/sample_data.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

namespace quenbar::testing {
namespace {

namespace fs = std::filesystem;

class GeneratedTree : public ::testing::Test {
 protected:
  GeneratedTree() {
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer, and
    // `pattern` is the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "quenbar-tree-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    dir_ = pattern;
  }
  ~GeneratedTree() override { fs::remove_all(dir_); }

  static std::string content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(GeneratedTree, HasTheShapeAskedForWithEveryFileOfItsOwnContent) {
  struct Case {
    TreeShape shape;
  };
  // 13 bytes is no whole number of 8-byte words, 0 gives empty files, 1 MiB + 5 needs a second,
  // partial block, and no folders at all must still give an empty tree.
  const Case cases[] = {{{3, 4, 13}}, {{2, 2, 0}}, {{1, 2, 1024 * 1024 + 5}}, {{0, 5, 7}}};
  int round = 0;
  for (const auto& [shape] : cases) {
    const fs::path tree = dir_ / ("tree" + std::to_string(round++));
    create_tree(tree, shape);
    ASSERT_TRUE(fs::is_directory(tree));
    std::set<std::string> contents;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
      if (!entry.is_regular_file()) {
        continue;
      }
      ++files;
      EXPECT_EQ(entry.file_size(), shape.file_size) << entry.path();
      contents.insert(content(entry.path()));
    }
    EXPECT_EQ(files, shape.folders * shape.files);
    // Empty files are all alike and leave a single entry in the set, so they are left out of this
    // check.
    if (shape.file_size > 0) {
      EXPECT_EQ(contents.size(), static_cast<std::size_t>(files)) << "two files alike";
    }
    EXPECT_TRUE(shape.folders == 0 || fs::is_regular_file(tree / "d0" / "f1.bin"));
    EXPECT_FALSE(fs::exists(dir_ / (tree.filename().string() + ".building")));
  }
}

TEST_F(GeneratedTree, AnExistingTreeIsKeptAsItIs) {
  const fs::path tree = dir_ / "tree";
  create_tree(tree, {1, 1, 8});
  const std::string first = content(tree / "d0" / "f0.bin");
  // The first file has the same seed in both shapes, so a rebuilt f0.bin would show by its 16
  // bytes instead of 8.
  create_tree(tree, {2, 2, 16});
  EXPECT_EQ(content(tree / "d0" / "f0.bin"), first);
  EXPECT_FALSE(fs::exists(tree / "d1"));
}

}  // namespace
}  // namespace quenbar::testing
