// The name cleaning, the file checks, the Unicode lower-casing behind them and the batch ids.

#include "uploads/upload_rules.hpp"

#include <gtest/gtest.h>

#include <set>

#include "uploads/batch_id.hpp"

namespace quenbar::uploads {
namespace {

TEST(SanitizeUploadName, ReplacesReservedAndControlCharactersAndTrimsTheEnd) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"song.mp3", "song.mp3"},
      {"a:b.mp3", "a_b.mp3"},
      {"a?b.mp3", "a_b.mp3"},
      {"\"*/:<>?\\|", "_________"},
      {std::string("a\x01\x1f\tb", 5), "a___b"},
      {"del\x7f.mp3", "del\x7f.mp3"},  // U+007F stays
      {"Ünïcödé ♪.mp3", "Ünïcödé ♪.mp3"},
      {"song.mp3.", "song.mp3"},
      {"song.mp3 ", "song.mp3"},
      {"song.mp3. . ", "song.mp3"},
      {" lead.mp3", " lead.mp3"},
      {"...", ""},
      {" ", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sanitize_upload_name(c.in), c.out) << c.in;
}

TEST(CheckUploadFile, TheFirstFailingRuleGivesTheReason) {
  constexpr const char* hidden_folder = "Versteckte Ordner sind nicht erlaubt.";
  constexpr const char* hidden_file = "Versteckte Dateien sind nicht erlaubt.";
  constexpr const char* no_extension = "Datei ohne Endung.";
  constexpr const char* program = "Programme und Skripte sind nicht erlaubt.";
  constexpr const char* not_media = "Nur Audio- und Videodateien sind erlaubt.";
  struct Case {
    std::string name;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"song.mp3", std::nullopt},
      {"song.MP3", std::nullopt},
      {"Film.MkV", std::nullopt},
      {"x.tar.mp3", std::nullopt},
      {"a..mp3", std::nullopt},  // the empty piece is neither blocked nor last
      {"Album/CD1/01 Intro.flac", std::nullopt},
      {"x.exe.mp3", program},
      {"x.mp3.exe", program},
      {"x.MP3.EXE", program},
      {"setup.SH.mp4", program},
      {"mp3", no_extension},
      {"", no_extension},
      {"Album/", no_extension},
      {".mp3", hidden_file},
      {"Album/.DS_Store", hidden_file},
      {"cover.jpg", not_media},
      {"song.mp3x", not_media},
      {"song.", not_media},
      {".Album/01.mp3", hidden_folder},
      {"Album/.hidden/01.mp3", hidden_folder},
      {"Album//01.mp3", hidden_folder},
      {"/01.mp3", hidden_folder},  // a dropped root gives names that begin with "/"
      {".Album/.x", hidden_folder},
      // The Kelvin sign lower-cases to an ASCII "k" under the full mapping.
      {"Film.M\u212AV", std::nullopt},
      // Greek: the comparison sees the lower-cased name; no Greek extension is allowed.
      {"ΟΔΥΣΣΕΥΣ.mp3", std::nullopt},
      {"song.ΜΡ3", not_media},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_upload_file(c.name), c.reason) << c.name;
}

TEST(UnicodeLower, UsesTheFullMappingWithFinalSigma) {
  // A capital sigma at the end of a word becomes the final sigma, elsewhere the normal one.
  EXPECT_EQ(unicode_lower("ΟΔΥΣΣΕΥΣ"), "οδυσσευς");
  EXPECT_EQ(unicode_lower("ΟΔΥΣΣΕΥΣ 01.MP3"), "οδυσσευς 01.mp3");
  // Unicode's rule, not a guess: a sigma with no letter before it is no word end, and a dot
  // (case-ignorable) followed by a letter does not end the word either.
  EXPECT_EQ(unicode_lower("Σ"), "σ");
  EXPECT_EQ(unicode_lower("ΑΣ.MP3"), "ασ.mp3");
  // The full mapping may lengthen a text: U+0130 becomes "i" and a combining dot.
  EXPECT_EQ(unicode_lower("\u0130STANBUL"), "i\u0307stanbul");
  EXPECT_EQ(unicode_lower("SONG.MP3"), "song.mp3");
  EXPECT_EQ(unicode_lower(""), "");
}

TEST(BatchId, FollowsTheArithmeticExactly) {
  // x = 0: twelve zeros.
  EXPECT_EQ(batch_id_from(0, 0, 0), "u000000000000");
  // x = 35 + 36 * 10: least significant digit first.
  EXPECT_EQ(batch_id_from(35 + 36 * 10, 0, 0), "uza0000000000");
  // The process id sits 40 bits up: 1 << 40 = 1099511627776.
  EXPECT_EQ(batch_id_from(0, 1, 0), batch_id_from(1099511627776ULL, 0, 0));
  // The counter is multiplied by the golden-ratio constant modulo 2^64 and the three are XORed.
  const std::uint64_t c = 0x9E3779B97F4A7C15ULL * 3;
  EXPECT_EQ(batch_id_from(5, 7, 3), batch_id_from(5 ^ (7ULL << 40) ^ c, 0, 0));
  // What is left after 12 digits is dropped: 36^12 has the same id as 0.
  const std::uint64_t thirty_six_to_twelve = 4738381338321616896ULL;
  EXPECT_EQ(batch_id_from(thirty_six_to_twelve, 0, 0), "u000000000000");
  EXPECT_EQ(batch_id_from(~0ULL, 0, 0), "ufsgs46211e5w");
}

TEST(BatchId, NewIdsDifferAndHaveTheirForm) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = new_batch_id();
    ASSERT_EQ(id.size(), 13u);
    EXPECT_EQ(id.front(), 'u');
    EXPECT_EQ(id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", 1), std::string::npos);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 1000u);
}

}  // namespace
}  // namespace quenbar::uploads
