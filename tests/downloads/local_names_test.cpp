/*
 * Table-driven checks of the string functions that turn a remote path into a local file name. A
 * path's last segment is cut out, cleaned of what a local name may not hold, and numbered when a
 * free name is needed. A separate key decides whether two spellings mean the same local path. The
 * functions are called directly on literal strings, so no test touches the disk or needs another
 * to run first.
 */
#include "downloads/local_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenbar::downloads {
namespace {

// Holds std::string, not a C string, because one input contains a NUL byte in its middle.
struct Case {
  std::string in;
  std::string out;
};

// Trailing slashes are skipped before the segment is taken, so "/Musik/Alben//" gives "Alben"; a
// path of slashes alone gives an empty name.
TEST(RemoteBaseName, TakesTheLastSegment) {
  for (const Case& c : std::vector<Case>{{"/Musik/a.flac", "a.flac"},
                                         {"/Musik/Alben//", "Alben"},
                                         {"a", "a"},
                                         {"/", ""},
                                         {"", ""},
                                         {"///", ""}}) {
    EXPECT_EQ(remote_base_name(c.in), c.out) << c.in;
  }
}

// Unsafe bytes become one "_" each, and trailing dots and spaces are dropped; if nothing is left,
// the result is "_". A device name is recognised by the part before the first dot, in either case,
// so "nul.tar.gz" is prefixed while "COM10" and ".con" are not.
TEST(SanitizeFileName, CleansEveryUnsafeName) {
  for (const Case& c : std::vector<Case>{
           {"song.mp3", "song.mp3"},
           {"a:b?c.txt", "a_b_c.txt"},
           {"\\/:*?\"<>|", "_________"},
           {std::string("tab\tnul") + '\0' + "x\x1f", "tab_nul_x_"},
           {"\x7f und \xc3\xbc", "\x7f und \xc3\xbc"},
           {"", "_"},
           {".", "_"},
           {"..", "_"},
           {". . .", "_"},
           {"name. . ", "name"},
           {"con", "_con"},
           {"Con.txt", "_Con.txt"},
           {"nul.tar.gz", "_nul.tar.gz"},
           {"COM1", "_COM1"},
           {"lpt9.log", "_lpt9.log"},
           {"COM0", "COM0"},
           {"COM10", "COM10"},
           {"CONSOLE", "CONSOLE"},
           {".con", ".con"},
           {".hidden", ".hidden"},
           {"a/../b", "a_.._b"},
           // Shortening stray continuation bytes leaves a device name, which is then prefixed.
           {"PRNO" + std::string(260, '\xb6') + ".txt", "_PRN.txt"},
       }) {
    // PrintToString keeps NUL and control bytes readable in a failure message.
    EXPECT_EQ(sanitize_file_name(c.in), c.out) << ::testing::PrintToString(c.in);
  }
}

TEST(SanitizeFileName, ShortensLongNamesAtACharacterBoundaryKeepingTheExtension) {
  // 252 bytes would be legal, but its ".part" (257 bytes) would not.
  const std::string name = std::string(248, 'a') + ".mp3";
  // 252 bytes go in and two of the 'a's are dropped; ".mp3" stays whole.
  const std::string clean = sanitize_file_name(name);
  EXPECT_EQ(clean.size(), kMaxLocalNameBytes);
  EXPECT_TRUE(clean.ends_with("a.mp3"));
  // "ü" is two bytes: the cut never splits it.
  std::string umlauts;
  for (int i = 0; i < 200; ++i)
    umlauts += "\xc3\xbc";
  // The name has 400 + 5 bytes. With a limit of 250, 245 remain for the stem, an odd number, so
  // 122 umlauts (244 bytes) fit and the result is 249 bytes long. Hence the check below is "at
  // most", not "equal".
  const std::string cut = sanitize_file_name(umlauts + ".flac");
  EXPECT_LE(cut.size(), kMaxLocalNameBytes);
  EXPECT_TRUE(cut.ends_with("\xc3\xbc.flac"));
  // A name without an extension keeps no trailing dot or space after the cut.
  const std::string spaced = std::string(249, 'b') + " c" + std::string(20, 'd');
  // A cut at 250 bytes ends just after the space, which is then trimmed, leaving the 249 'b's.
  EXPECT_EQ(sanitize_file_name(spaced), std::string(249, 'b'));
  EXPECT_EQ(sanitize_file_name(std::string(300, 'x')).size(), kMaxLocalNameBytes);
}

// The number goes before the last dot. A leading dot starts no extension, and an invalid byte such
// as 0xff comes out as the three bytes of U+FFFD.
TEST(UniqueNames, SplitAndNumberAsTheRenameRuleSays) {
  struct Numbered {
    std::string name;
    std::string first;
  };
  for (const Numbered& c : std::vector<Numbered>{{"archive.tar.gz", "archive.tar (1).gz"},
                                                 {"README", "README (1)"},
                                                 {".bashrc", ".bashrc (1)"},
                                                 {"..", ".. (1)"},
                                                 {"a.", "a (1)."},
                                                 {"bad\xff.txt", "bad\xef\xbf\xbd (1).txt"}}) {
    EXPECT_EQ(numbered_file_name(split_file_name(c.name), 1), c.first) << c.name;
  }
  EXPECT_EQ(numbered_file_name(split_file_name("x.mp3"), 12), "x (12).mp3");
  // A name at the limit loses the end of its stem, not its number or extension.
  const std::string longest =
      numbered_file_name(split_file_name(std::string(246, 'a') + ".mp3"), 7);
  // 246 + 4 bytes fill the limit and " (7)" needs four more, so the stem shrinks to 242 'a's.
  EXPECT_EQ(longest.size(), kMaxLocalNameBytes);
  EXPECT_TRUE(longest.ends_with("a (7).mp3"));
}

TEST(LocalPathKey, ComparesComponentByComponent) {
  EXPECT_EQ(local_path_key("/home/anna//Downloads/./a.mp3"),
            local_path_key("/home/anna/Downloads/a.mp3"));
  EXPECT_EQ(local_path_key("/home/anna/Downloads/"), local_path_key("/home/anna/Downloads"));
  EXPECT_EQ(local_path_key("a/./b"), local_path_key("a/b"));
  EXPECT_NE(local_path_key("./a"), local_path_key("a"));
  EXPECT_NE(local_path_key("/a"), local_path_key("a"));
  // ".." is kept as a component: if /a is a symbolic link, /a/../b and /b can be different files.
  EXPECT_NE(local_path_key("/a/../b"), local_path_key("/b"));
  EXPECT_NE(local_path_key("/a/b"), local_path_key("/a/B"));
}

}  // namespace
}  // namespace quenbar::downloads
